/* Loads the installed library: on an empty bench no receiver is found and
   InitDise reports the missing virtual NIC. */
#include <stdio.h>

#include "kvdise/kvdise.h"

int main(void) {
  KvDeviceRecord records[KVDISE_MAX_DEVICES];
  printf("receivers %u, InitDise %u\n", (unsigned)EnumKVDrivers(records), (unsigned)InitDise());
  return 0;
}
