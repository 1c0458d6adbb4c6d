// The generated code tables (cvttables.cc, made by
// tools/gen_charset_tables.py) that are not members of a converter.

#ifndef VARNEL_P4_I18N_CVTTABLES_H
#define VARNEL_P4_I18N_CVTTABLES_H

#include "p4/i18n/charcvt.h"

// The fifteen single-byte pages, in the order of CharSetCvtUTF8toSimple::RowOf.
extern const SimpleCharSet simples[15];

// Simple case folding (Unicode 5.2) of the BMP beyond ASCII, and of the
// Deseret capitals by their low 16 bits.
extern const CharSetCvt::MapEnt caseFold[];
extern const int caseFoldCount;
extern const CharSetCvt::MapEnt extendedCaseFold[];
extern const int extendedCaseFoldCount;

#endif
