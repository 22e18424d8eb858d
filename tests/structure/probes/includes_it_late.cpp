// Includes QString before the header that needs it: this source compiles, the header alone does not.
#include <QString>

#include "not_self_contained.h"

QString probeGreetingTwice()
{
    return probeGreeting() + probeGreeting();
}
