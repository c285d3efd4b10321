/**
 * @file kvdise.h
 * KvDise tuner-control library: every export and every record that crosses
 * the exports. Include this one header.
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
