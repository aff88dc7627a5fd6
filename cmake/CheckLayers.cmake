# Checks that includes run one way: dsp/ <- processor/ <- ui/, with
# instruments/ beside ui/ on top of processor/. A stage includes only the
# framework's core, audio, audio-format and dsp modules; the processor adds
# the plug-in modules (and the message loop they run on); the instruments add
# the audio utilities; the interface may include any module. Run as `cmake -DSOURCE_DIR=<checkout> -P CheckLayers.cmake`;
# the build runs it before compiling our libraries and fails on a finding.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "CheckLayers.cmake: pass -DSOURCE_DIR=<checkout>")
endif()

set(dsp_forbidden_folders processor ui instruments)
set(dsp_modules juce_core juce_audio_basics juce_audio_formats juce_dsp)
set(processor_forbidden_folders ui instruments)
set(processor_modules ${dsp_modules} juce_events juce_data_structures juce_audio_processors)
set(instruments_forbidden_folders ui)
set(instruments_modules ${processor_modules} juce_audio_devices juce_audio_utils)

set(findings "")
foreach(layer dsp processor instruments)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
            foreach(folder IN LISTS ${layer}_forbidden_folders)
                if(target MATCHES "^${folder}/")
                    string(APPEND findings "  ${shown}: ${layer}/ may not include ${target}\n")
                endif()
            endforeach()
            if(target MATCHES "^(juce_[a-z_]+)/")
                set(module "${CMAKE_MATCH_1}")
                if(NOT module IN_LIST ${layer}_modules)
                    string(APPEND findings "  ${shown}: ${layer}/ may not use the framework module ${module}\n")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(findings)
    message(FATAL_ERROR "Includes against the layering (dsp/ <- processor/ <- ui/):\n${findings}")
endif()
