# cmake -DINPUT=file -DOUTPUT=file.cpp -P EmbedText.cmake
# Writes the bytes of INPUT as the array behind defaultLayoutText(), exactly as stored.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}
"// Generated from resources/DefaultLayout.xml; do not edit.
#include <cstddef>
#include <string_view>

namespace
{
const unsigned char bytes[] = {${bytes} 0};
}

std::string_view defaultLayoutText() noexcept
{
    return std::string_view(reinterpret_cast<const char*>(bytes), ${byteCount});
}
")
