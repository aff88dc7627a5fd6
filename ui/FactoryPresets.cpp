/*
 * Pairs each built-in preset's display name with its embedded text. The array is a function-local
 * static, so it is built on the first call and shared by every later caller. The order here is the
 * order in which addFactoryPresets registers the presets, so the preset box gives "INIT" id 1.
 */
#include "ui/FactoryPresets.h"

#include <BinaryData.h>

const std::array<FactoryPresetText, 19>& factoryPresetTexts()
{
    // The element count of 19 must match the header declaration, so adding a preset means raising
    // both.
    static const std::array<FactoryPresetText, 19> presets { {
        { "INIT", BinaryData::_1_INIT_preset },
        { "80's", BinaryData::_2_80s_preset },
        { "EDM Female", BinaryData::_3_EDM_Female_preset },
        { "EDM Male", BinaryData::_4_EDM_Male_preset },
        { "Female Super Spacial", BinaryData::_5_Female_Super_Spacial_preset },
        { "Female Sweet Voice", BinaryData::_6_Female_Sweet_Voice_preset },
        { "Full Power", BinaryData::_7_Full_Power_preset },
        { "Indie rock", BinaryData::_8_Indie_rock_preset },
        { "Just Delay", BinaryData::_9_Just_Delay_preset },
        { "Just Reverb", BinaryData::_10_Just_Reverb_preset },
        { "Male Super Spacial", BinaryData::_11_Male_Super_Spacial_preset },
        { "MPB Female", BinaryData::_12_MPB_Female_preset },
        { "MPB Male", BinaryData::_13_MPB_Male_preset },
        { "Pop Rock Female", BinaryData::_14_Pop_Rock_Female_preset },
        { "Pop Rock Male", BinaryData::_15_Pop_Rock_Male_preset },
        { "Rap 2", BinaryData::_16_Rap_2_preset },
        { "Rap", BinaryData::_17_Rap_preset },
        { "Sertanejo Female", BinaryData::_18_Sertanejo_Female_preset },
        { "Sertanejo Male", BinaryData::_19_Sertanejo_Male_preset },
    } };
    return presets;
}
