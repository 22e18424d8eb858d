// Uses QString through the header it includes first, and only through it.
#include "reads_a_header.h"

QString probeLabel()
{
    return QString::number(probeDepth());
}
