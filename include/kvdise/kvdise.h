/**
 * @file kvdise.h
 * KvDise tuner-control library: every export and every record that crosses
 * the exports. Include this one header.
 *
 * **One call at a time.** The exports take no lock of their own: call them
 * from one host thread at a time (or serialise them yourself). All state is
 * process-wide and exactly one receiver is current. The library's only thread
 * is its data pump, started by StartFilter and ended by StopFilter or
 * ReleaseDise; it shares the reception state with the exports under the
 * library's own locks, so the statistics and filter exports may be called
 * while it runs. For a BDA receiver the platform's streaming thread also
 * writes the library's sample ring; the host never meets it.
 *
 * **The connection.** EnumKVDrivers lists the receivers and
 * Set_Current_KVDrv_Index (or InitDise on the current record) opens one: the
 * connection. Every export other than EnumKVDrivers, Set_Current_KVDrv_Index,
 * Get_Current_KVDrv_Index, GetDeviceType, InitDise, InitDise_bak, epInitDise
 * and the satellite-store exports needs an open connection and fails with its
 * failure result (1 as a rule) when there is none; the `ep` functions whose
 * result is fixed at 0 report nothing. Reception also needs the virtual
 * NIC, the network adapter that takes the received datagrams as Ethernet
 * frames: without it InitDise fails with #KVDISE_INIT_NO_VIRTUAL_NIC for PCI
 * and BDA receivers; a USB receiver opens without it, but SetFilterMAC,
 * GetFilterMAC, StartFilter, StopFilter and ReStartFilter (and AddPid,
 * DelPid, SetNetMACAddr, GetNetMACAddr) then fail with 1.
 *
 * **Results.** Plain exports return 0 for success and 1 for failure unless
 * their description says otherwise. The exports whose names begin with `ep`
 * are a second, uniform interface over the same work: each reduces its
 * worker's result to 0/1 (0/1/2/3 for epInitDise) or returns a fixed 0.
 */
#pragma once

#include "kvdise/kvdise_api.h"
#include "kvdise/kvdise_ci.h"
#include "kvdise/kvdise_ci_menu.h"
#include "kvdise/kvdise_device.h"
#include "kvdise/kvdise_positioner.h"
#include "kvdise/kvdise_reception.h"
#include "kvdise/kvdise_satdb.h"
#include "kvdise/kvdise_tuning.h"
