/** @file kvdise_positioner.h */
#pragma once

#include "kvdise/kvdise_api.h"
