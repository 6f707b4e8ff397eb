// Line drawings of the twelve ISO 6789 tool type/classes, for the tool panel
// and the certificate.
//
// Every picture lives in its own unit box: x from 0 (left) to 1 (right), y
// from 0 (top) down to the picture's height h, and touches all four edges of
// [0, 1] x [0, h]. A picture is straight polylines only, each stroked on its
// own; it sets no line width, colour, dash or transformation, so the caller
// positions, scales and styles it. Each function returns its h.
#pragma once

#include <cairo.h>

double cairo_print_Typ1_KlasseA(cairo_t* cr);  // "IA"  0.282004
double cairo_print_Typ1_KlasseB(cairo_t* cr);  // "IB"  0.273077
double cairo_print_Typ1_KlasseC(cairo_t* cr);  // "IC"  0.250481
double cairo_print_Typ1_KlasseD(cairo_t* cr);  // "ID"  0.264185
double cairo_print_Typ1_KlasseE(cairo_t* cr);  // "IE"  0.264185
double cairo_print_Typ2_KlasseA(cairo_t* cr);  // "IIA" 0.234195
double cairo_print_Typ2_KlasseB(cairo_t* cr);  // "IIB" 0.243634
double cairo_print_Typ2_KlasseC(cairo_t* cr);  // "IIC" 0.234195
double cairo_print_Typ2_KlasseD(cairo_t* cr);  // "IID" 0.172869
double cairo_print_Typ2_KlasseE(cairo_t* cr);  // "IIE" 0.172869
double cairo_print_Typ2_KlasseF(cairo_t* cr);  // "IIF" 0.172869
double cairo_print_Typ2_KlasseG(cairo_t* cr);  // "IIG" 0.246727

// Draws the picture of a type/class code ("IA" ... "IIG", exact and
// case-sensitive) and returns its h; any other text (or null) draws nothing
// and returns 0.
double cairo_print_str(cairo_t* cr, const char* tc);

// Draws the picture of type/class id 0 ... 11 (the order of the codes above)
// and returns its h; any other id draws nothing and returns 0.
double cairo_print_id(cairo_t* cr, int id);
