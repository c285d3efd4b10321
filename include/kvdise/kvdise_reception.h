/** @file kvdise_reception.h */
#pragma once

#include "kvdise/kvdise_api.h"
