#pragma once
#include <string_view>

// The built-in player layout (resources/DefaultLayout.xml), which a new instrument carries.
std::string_view defaultLayoutText() noexcept;
