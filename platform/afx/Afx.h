// Everything of the application frame in one include.
#pragma once

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxCtrl.h"
#include "platform/afx/AfxDialog.h"
#include "platform/afx/AfxGdi.h"
