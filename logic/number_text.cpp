#include "logic/number_text.h"
