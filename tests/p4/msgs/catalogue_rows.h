/*
 * A table of message ids, each tagged with its catalogue and member name, for checks to walk.
 */
#ifndef VARNEL_TESTS_P4_MSGS_CATALOGUE_ROWS_H
#define VARNEL_TESTS_P4_MSGS_CATALOGUE_ROWS_H

#include "p4/support/error.h"

struct CatalogueRow {
    const char *catalogue;
    const char *name;
    const ErrorId *id;
};

extern const CatalogueRow catalogueRows[];
extern const int catalogueRowCount;

#endif
