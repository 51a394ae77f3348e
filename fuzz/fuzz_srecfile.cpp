// Fuzzes the S-record reader: construction (the supervisory-flash window),
// the layout walk and main-flash window loads.
#include "fuzzinput.h"

#include "images/srecfile.h"
#include "model/vxmodelexception.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = Fuzz::inputFile(data, size);
    try {
        Vexmor::VxpModel::ImageParser::SrecFile reader(path, true);
        Fuzz::exercise(reader, data, size);
    } catch (const Vexmor::Model::Exception&) {
    }
    return 0;
}
