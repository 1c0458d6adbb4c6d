// Process-wide character-set state.

#include "p4/i18n/i18n.h"

int GlobalCharSet::globCharSet = 0;
