// Calls of the channel lock, signal and DiSEqC switch exports.
#include "export_calls.h"

namespace kvdise::wintest {
namespace {

// Scratch space shared by the entries below, which use at most the first five elements; no result
// is kept from one call to the next.
uint32_t g_out[8];
// Passed by address, so the 20 bytes count as one 4-byte argument, as the suffix of _SetBDALNB@4
// says.
uint8_t g_record[20];

// The values mostly just fill the frame. _LockChannel3@32 takes eight 4-byte slots, 8 x 4 = 32.
const ExportCallRegistrar kTuningCalls = {
    KVDISE_EXPORT_CALL(LockChannel, "LockChannel", 0, 11000, 27500, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, &g_out[0]),
    KVDISE_EXPORT_CALL(LockChannel2, "LockChannel2", 0, 0, 0, 0),
    KVDISE_EXPORT_CALL(LockChannel3, "_LockChannel3@32", 0, 0, 0, 0, 0, 0, 0, 0),
    KVDISE_EXPORT_CALL(GetSignalStrAndQu, "GetSignalStrAndQu", &g_out[0], &g_out[1], &g_out[2],
                       &g_out[3], &g_out[4]),
    KVDISE_EXPORT_CALL(epGetLockStatus, "epGetLockStatus", &g_out[0], &g_out[1], &g_out[2]),
    KVDISE_EXPORT_CALL(SetDiseCom1, "SetDiseCom1", 0, 0, 0, 0),
    KVDISE_EXPORT_CALL(SetDiseCom2, "SetDiseCom2", 0, 0, 0, 0),
    KVDISE_EXPORT_CALL(SetBDALNB, "_SetBDALNB@4", g_record),
    KVDISE_EXPORT_CALL(epSetBDALNB, "epSetBDALNB", 1, 2, 3, 4, 5, 6, 7),
    KVDISE_EXPORT_CALL(epLockChannel, "epLockChannel", 0, 0, 0, 0, 0, 0, 0, 0),
};

}  // namespace
}  // namespace kvdise::wintest
