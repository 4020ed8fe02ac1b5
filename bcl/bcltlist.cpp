/*
 * Defines the container base's destructor; the derived list template frees its nodes.
 */
#include "bcltlist.h"

BCL_Cnr::~BCL_Cnr() = default;
