#include "device/device_table.h"

#include <cstring>

#include "device/connection.h"
#include "device/control_packet.h"
#include "device/device_paths.h"
#include "device/receiver_open.h"
#include "device/request_codes.h"

namespace kvdise::device {

DeviceTable g_deviceTable;

namespace {

class RecordWriter {
 public:
  explicit RecordWriter(KvDeviceRecord* callerArray) : callerArray_(callerArray) {}

  // False when the table is full: receivers beyond the 15th are not listed.
  bool Add(uint32_t index, const char* name, uint32_t family, int32_t number) {
    if (count_ >= kDeviceTableSize) return false;
    KvDeviceRecord& record = g_deviceTable.records[count_];
    std::memset(&record, 0, sizeof record);
    record.index = index;
    // Up to the terminator and never past it: a bound larger than the source's
    // array would let the optimiser assume the source is that long.
    size_t length = 0;
    while (length < sizeof record.name - 1 && name[length] != 0) ++length;
    std::memcpy(record.name, name, length);
    record.family = family;
    record.number = number;
    callerArray_[count_] = record;
    ++count_;
    return true;
  }

  uint32_t count() const { return count_; }

 private:
  KvDeviceRecord* callerArray_;
  uint32_t count_ = 0;
};

constexpr size_t kModelCodeByte = 2;
constexpr size_t kModelCodeLength = 6;  // reply bytes 2 to 7; byte 8 is not part of it

// Asks an open PCI video device for its model code; the reply's bytes 2 to 7.
void ReadModelCode(platform::DeviceHandle handle, char* name, size_t nameSize) {
  static_assert(kModelCodeByte + kModelCodeLength < kControlPacketSize,
                "the code is inside the reply");
  const ControlPacket query = BuildControlPacket({0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00});
  uint8_t reply[kControlPacketSize] = {};
  uint32_t returned = 0;
  const bool answered =
      platform::Current().DeviceControl(handle, kPciControllerCommand, query.data(),
                                        kControlPacketSize, reply, kControlPacketSize, &returned);
  // Exactly the six code bytes, terminated here: nothing past them is read.
  const bool coded = answered && reply[kModelCodeByte] != 0;
  const char* text =
      coded ? reinterpret_cast<const char*>(reply + kModelCodeByte) : kUnidentifiedPciName;
  const size_t length = coded ? kModelCodeLength : std::strlen(kUnidentifiedPciName);
  if (nameSize <= length) return;
  std::memcpy(name, text, length);
  name[length] = 0;
}

bool ProbeUsb(const char* path) {
  platform::DeviceHandle handle = platform::Current().OpenDevice(path, kSharedOverlapped);
  if (handle == nullptr) return false;
  platform::Current().CloseDevice(handle);
  return true;
}

void AddPciCard(RecordWriter& writer, platform::DeviceHandle handle, int32_t number) {
  char name[16] = {};
  ReadModelCode(handle, name, sizeof name);
  platform::Current().CloseDevice(handle);
  writer.Add(writer.count(), name, kFamilyPci, number);
}

}  // namespace

void ResetDeviceTable() { std::memset(&g_deviceTable, 0, sizeof g_deviceTable); }

void ApplyDefaultEntry() {
  KvDeviceRecord& record = g_deviceTable.records[g_deviceTable.currentIndex % kDeviceTableSize];
  record.family = kFamilyBda;
  record.number = 0;
}

const KvDeviceRecord& CurrentRecord() {
  return g_deviceTable.records[g_deviceTable.currentIndex % kDeviceTableSize];
}

uint32_t EnumKVDrivers(KvDeviceRecord* records, const ListedBdaTuner* tuners, uint32_t tunerCount) {
  if (records == nullptr) return 0;
  RecordWriter writer(records);
  auto& os = platform::Current();

  for (uint32_t i = 0; i < tunerCount && tuners != nullptr; ++i) {
    writer.Add(tuners[i].ordinal, tuners[i].name, kFamilyBda, tuners[i].number);
  }

  if (ProbeUsb(kUsbDvbSPath)) writer.Add(writer.count(), "QA6290 USB DVB-S", kFamilyUsbDvbS, 0);
  if (ProbeUsb(kUsbDvbTPath)) writer.Add(writer.count(), "QA5317 USB DVB-T", kFamilyUsbDvbT, 0);

  platform::DeviceHandle video = os.OpenDevice(kPciVideoPath, kSharedOverlapped);
  if (video != nullptr) {
    AddPciCard(writer, video, -1);
  } else {
    for (int n = 0; n <= 4; ++n) {
      video = os.OpenDevice(NumberedPath(kPciVideoNumberedPrefix, n).c_str(), kNumberedPci);
      if (video != nullptr) AddPciCard(writer, video, n);
    }
  }

  g_deviceTable.count = writer.count();
  return writer.count();
}

uint32_t GetDeviceInfo(KvDeviceInfoBlock* info) {
  // The selected record's family, not the connection's.
  if (!ReceiverOpen(CurrentRecord().family) || info == nullptr) return 1;
  std::memcpy(info, &g_connection.info, sizeof *info);
  return 0;
}

KvDeviceInfoBlock* GetBdaDeviceInfo() {
  return g_connection.bdaReceiver != nullptr ? &g_connection.info : nullptr;
}

}  // namespace kvdise::device
