// Placeholder until sleep handling lands.
#include "MyKeyboardFilter.h"

MyKeyboardFilter::~MyKeyboardFilter() = default;
bool MyKeyboardFilter::filter(int, int, int, bool, bool) { return false; }
