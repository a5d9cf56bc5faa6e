#include "CLookAndFeel.h"

CLookAndFeel::CLookAndFeel() = default;

CLookAndFeel::~CLookAndFeel() = default;
