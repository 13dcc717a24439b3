// Everything of the application frame in one include.
#pragma once

#include "platform/afx/AfxApp.h"
