/** @file kvdise_ci_menu.h */
#pragma once

#include "kvdise/kvdise_api.h"
