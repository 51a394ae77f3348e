// Fuzzes the ELF reader: loading and segment selection, the layout walk and
// dword reads.
#include "fuzzinput.h"

#include "images/elffile.h"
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
        Vexmor::VxpModel::ImageParser::ElfFile reader(path);
        Fuzz::exercise(reader, data, size);
    } catch (const Vexmor::Model::Exception&) {
    }
    return 0;
}
