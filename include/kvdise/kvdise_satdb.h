/** @file kvdise_satdb.h */
#pragma once

#include "kvdise/kvdise_api.h"
