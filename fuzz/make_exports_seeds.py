#!/usr/bin/env python3
"""Writes the seed corpus of exports_bench_fuzz: inputs that reach every export.

An input is: the length of the host's part (u16, little-endian), the host's
part (the receiver it selects, then its calls with their arguments), and the
bench's part (registry values, then the drivers' replies). Each seed makes one
kind of call on one receiver, on a bench that refuses every request or on one
that answers every request with bytes 0x01; together they call each of the 77
exports at least once. They are named reach_*; the script leaves the other
files of the directory alone (evolved_*: inputs kept from earlier fuzzing
runs, which go deeper into the drivers' replies than these).

    fuzz/make_exports_seeds.py [directory]   (default fuzz/corpus/exports_bench_fuzz)
    fuzz/make_exports_seeds.py --check FUZZER [directory]
        runs the fuzz target once over the corpus and lists the exports it
        did not enter (none: exit 0).
"""
import os
import re
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DIRECTORY = os.path.join(HERE, "corpus", "exports_bench_fuzz")

# The receivers the bench lists, in enumeration order.
USB_DVBS, USB_DVBT, PCI = 0, 1, 2

# The host's subsystems, in the target's order; a call's byte is subsystem + 6 * case.
DEVICE, TUNING, CI, POSITIONER, RECEPTION, STORE = range(6)


def op(subsystem, case):
    return bytes([subsystem + 6 * case])


def small(n):
    """Number(): a byte below 0x40 stands for itself, 0x40 brings a u16."""
    return bytes([n]) if n < 0x40 else b"\x40" + struct.pack("<H", n)


def angle_tenths(tenths):
    """Angle(): 0x40 brings a signed u16 in tenths."""
    return b"\x40" + struct.pack("<h", tenths)


def store_file():
    """The group count, then one group (name, satellite count) with one satellite
    (label, second text, transponder count) and its 60-byte transponder."""
    group = struct.pack("<I", 1) + b"Europe".ljust(20, b"\0") + struct.pack("<I", 1)
    satellite = b"Astra_19.2E".ljust(20, b"\0") + b"second".ljust(20, b"\0") + struct.pack("<I", 1)
    transponder = struct.pack("<III", 11954, 27500, 1) + b"Z" * 48
    return group + satellite + transponder


def store_call():
    content = store_file()
    host = op(STORE, 0) + bytes([len(content)]) + content
    host += b"\x01"  # the transponders of the first satellite
    host += struct.pack("<I", 0)  # the tag
    host += b"\x03"  # one entry of the host's for the rewrite
    host += struct.pack("<IIII", 12000, 27500, 0, 0) + b"h" * 68
    host += b"\x01"  # the store's own directory
    return host


# Each kind of call: a name and the host's bytes after the selection.
CALLS = [
    ("enumerate", op(DEVICE, 0)),
    ("select_pci", op(DEVICE, 1) + bytes([2])),
    ("select_beyond_table", op(DEVICE, 1) + bytes([16])),
    ("init", op(DEVICE, 2)),
    ("init_bak", op(DEVICE, 3)),
    ("release", op(DEVICE, 4) + b"\x01"),
    ("ep_release", op(DEVICE, 4) + b"\x00"),
    ("ep_init", op(DEVICE, 5)),
    ("device_info", op(DEVICE, 6)),
    ("tuner_power_on", op(DEVICE, 7) + b"\x01"),
    ("tuner_power_off", op(DEVICE, 7) + b"\x00"),
    ("lock_channel",
     op(TUNING, 0) + b"\x01\x00" + small(12000) + small(27500) + b"\x01\x00"),
    ("lock_channel2", op(TUNING, 1) + small(12000) + small(27500) + small(1) + small(0)),
    ("lock_channel3",
     op(TUNING, 2) + small(12000) + small(27500) + small(1) + small(1) + small(0) +
     small(9750) + small(10600) + small(0)),
    ("signal", op(TUNING, 3)),
    ("lnb_settings", op(TUNING, 4) + b"\x01\x00\x00\x01"),
    ("diseqc", op(TUNING, 5) + b"\xe0\x10\x38\xf0"),
    ("bda_lnb",
     op(TUNING, 6) + bytes(range(1, 21)) + b"\x01\x00" + small(9750) + small(10600) +
     small(11700) + b"\x01\x00"),
    ("bda_lock_channel",
     op(TUNING, 7) + small(12000) + small(27500) + small(1) + small(0) + small(0) +
     small(9750) + small(10600) + small(1)),
    ("ci_info", op(CI, 0)),
    ("ci_app_info", op(CI, 1)),
    ("ci_menu", op(CI, 2)),
    ("ci_answer", op(CI, 3) + b"\x01" + b"\x01" + b"\x01" + b"7" + b"\x01"),
    ("ci_close", op(CI, 4)),
    # All eight motor commands and their ep forms, two bytes each.
    ("motor_commands", b"".join(op(POSITIONER, 0) + bytes([which]) for which in range(8))),
    ("sat_position", op(POSITIONER, 1) + small(5)),
    ("goto_sat", op(POSITIONER, 2) + angle_tenths(192) + angle_tenths(100) + angle_tenths(500)),
    ("data_pid_add", op(RECEPTION, 0) + b"\x01" + struct.pack("<H", 0x100) + b"\x01\x01"),
    ("data_pid_remove", op(RECEPTION, 0) + b"\x01" + struct.pack("<H", 0x100) + b"\x00\x00"),
    ("nic_pid_add", op(RECEPTION, 1) + struct.pack("<H", 0x100) + b"\x05\x01"),
    ("nic_pid_remove", op(RECEPTION, 1) + struct.pack("<H", 0x100) + b"\x05\x00"),
    ("filter_mac", op(RECEPTION, 2) + bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55]) + b"\x01"),
    ("ep_filter_mac", op(RECEPTION, 2) + bytes([0x01, 0x00, 0x5E, 0x00, 0x00, 0x01]) + b"\x00"),
    ("mac_addresses",
     op(RECEPTION, 3) + struct.pack("<I", 1) + bytes([0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0])),
    ("data_pid_mac", op(RECEPTION, 4) + small(0x100)),
    ("stats", op(RECEPTION, 5)),
    ("start_stop", op(RECEPTION, 6) + b"\x00\x01"),
    ("ep_start_ep_stop", op(RECEPTION, 6) + b"\x01\x00"),
    ("restart", op(RECEPTION, 6) + b"\x02\x01"),
    ("pump", op(RECEPTION, 7) + b"\x05"),
    ("store", store_call()),
]

# Subsystems whose calls route by the receiver's family: seeded on each receiver.
BY_FAMILY = {DEVICE, TUNING, RECEPTION}


def answering_bench():
    """Registry values for dish 0 and LNB 0, then every request answered with 0x01 bytes."""
    registry = b"\x00"  # the NT platform line
    registry += b"\x01" + small(0) + b"\x00"  # dish 0 on LNB 0; dish 1 unset
    registry += b"\x01\x01" * 8 + b"\x00" * 24  # LNB 0's eight values 1; LNBs 1-3 unset
    return registry + b"\x01" * 400


def seed(receiver, host, bench):
    host = bytes([receiver]) + host
    return struct.pack("<H", len(host)) + host + bench


def seeds():
    for name, host in CALLS:
        subsystem = host[0] % 6
        yield f"{name}_pci_refusing", seed(PCI, host, b"")
        yield f"{name}_pci", seed(PCI, host, answering_bench())
        if subsystem in BY_FAMILY:
            yield f"{name}_usb_dvbs", seed(USB_DVBS, host, answering_bench())
            yield f"{name}_usb_dvbt", seed(USB_DVBT, host, answering_bench())


def write(directory):
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if name.startswith("reach_"):
            os.remove(os.path.join(directory, name))
    for name, data in seeds():
        with open(os.path.join(directory, "reach_" + name), "wb") as f:
            f.write(data)


def exports():
    names = []
    for file in sorted(os.listdir(os.path.join(HERE, "..", "src", "api"))):
        if file.endswith(".exports"):
            with open(os.path.join(HERE, "..", "src", "api", file)) as f:
                names += [line.split()[0] for line in f if line.strip() and not line.startswith("#")]
    return names


def check(fuzzer, directory):
    """Runs every seed once; the exports the run never entered are printed."""
    run = subprocess.run([fuzzer, "-runs=0", "-print_coverage=1", directory],
                         capture_output=True, text=True)
    covered = set(re.findall(r"^COVERED_FUNC: hits: [1-9]\d* edges: \d+/\d+ (\S+)", run.stderr,
                             re.MULTILINE))
    missing = [name for name in exports() if name not in covered]
    for name in missing:
        print(f"not reached: {name}")
    print(f"{len(exports()) - len(missing)} of {len(exports())} exports reached")
    return 1 if missing else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and args[0] == "--check":
        sys.exit(check(args[1], args[2] if len(args) > 2 else DEFAULT_DIRECTORY))
    write(args[0] if args else DEFAULT_DIRECTORY)
