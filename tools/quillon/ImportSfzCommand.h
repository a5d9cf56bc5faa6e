#pragma once
#include <string>
#include <vector>

class SampleDecoder;

// quillon import-sfz FILE.sfz -o OUT.qse [--embed]. Samples the player cannot read are converted
// with the decoder when one is given (see SampleDecoder.h), otherwise refused.
int runImportSfz(const std::vector<std::string>& args, const SampleDecoder* decoder = nullptr);
