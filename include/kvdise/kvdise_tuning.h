/** @file kvdise_tuning.h */
#pragma once

#include "kvdise/kvdise_api.h"
