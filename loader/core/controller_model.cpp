/*
 * Maps each controller model to its validity word, image capacity and address base, and runs the
 * checks that depend on the model. These checks are the validity word at the start of an image,
 * whether a Velm5Plus image's directory entry 1 points into Flash2, and the CRC text shown for an
 * image.
 */
#include "core/controller_model.h"

#include "core/little_endian.h"
#include "format/crc16.h"
#include "format/memimage.h"

#include <cstddef>

ModelInfo GetModelInfo(ControllerModel model)
{
    // Any model other than Velm5Plus takes the VELM5 values.
    if (model == ControllerModel::Velm5Plus)
        return {EXTMEM_VALID_PLUS, EXTMEM_FLASH2_SIZE, EXTMEM_BASE_PLUS};
    return {EXTMEM_VALID_VELM5, EXTMEM_CAPACITY_VELM5, EXTMEM_BASE_VELM5};
}

uint16_t GetValidityWord(ControllerModel model) { return GetModelInfo(model).validityWord; }

uint32_t CheckValidityWord(UserInterface& ui, ControllerModel model, const uint8_t* image,
                           uint32_t length)
{
    // An image shorter than two bytes cannot hold the word, so it gets the same refusal box as a
    // wrong word.
    if (length >= 2 && ReadLe16(image) == GetValidityWord(model))
        return length;
    RefuseBinFormat(ui);
    return 0;
}

bool RefuseBinFormat(UserInterface& ui)
{
    ui.messageBox("Wrong BIN file format for selected controller type", "BIN File Format",
                  UserInterface::Icon::Error);
    return false;
}

bool ControllerTakesImage(ControllerModel model, const uint8_t* image, uint32_t length)
{
    // Images too short for a header pass this check, and so do directories with only entry 0; only
    // a readable entry 1 is judged.
    if (model != ControllerModel::Velm5Plus || length < sizeof(ExtMemHeader))
        return true;
    const size_t countAt = offsetof(ExtMemHeader, count);
    const uint16_t count = ReadLe16(image + countAt);
    if (count < 2)
        return true;
    // Byte offset of entry 1's address field; an image that ends before those four bytes is
    // refused.
    const uint32_t at = ExtMemDirEntryOffset(1) + offsetof(ExtMemDirEntry, address);
    if (length < at + 4)
        return false;
    const uint32_t address = ReadLe32(image + at);
    // The image's first byte is the header, never an object.
    return address > EXTMEM_FLASH2_BASE && address - EXTMEM_FLASH2_BASE < EXTMEM_FLASH2_SIZE;
}

uint16_t CalcImageCrc(const uint8_t* image, uint32_t length) { return CRC16_Modbus(image, length); }

QString ImageCrcText(ControllerModel model, const uint8_t* image, uint32_t length)
{
    if (model != ControllerModel::Velm5Plus)
        return QStringLiteral("N/A");
    return QString::asprintf("0x%04X", CalcImageCrc(image, length));
}
