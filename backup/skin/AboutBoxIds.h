// Resource ids of the about box; the resource script includes this file too.
#pragma once

#define IDD_ABOUT_TEMPLATE 157
#define IDB_ABOUT_BACKGROUND 156
#define IDB_ABOUT_LOGO 158
#define IDB_ABOUT_ICON 159

#define IDC_ABOUT_BACKGROUND 1013
#define IDC_ABOUT_LOGO 1015
#define IDC_ABOUT_ICON 1016
#define IDC_ABOUT_TEXT1 1017
#define IDC_ABOUT_TEXT2 1018
#define IDC_ABOUT_TEXT3 1200
#define IDC_ABOUT_TEXT4 1019
#define IDC_ABOUT_TEXT5 1020
