# Precompiled framework headers. Most of the time spent compiling one of our
# files goes to reading the framework's module headers (a quarter of a million
# lines for the audio modules); each library and test program reads them once,
# into a precompiled header, instead of once per file.
#
# sv_precompile_framework(<target> <layer> [TESTS]) gives <target> the headers
# its layer may use: dsp/ the audio and dsp modules, processor/ and
# instruments/ the plug-in client's processors too, ui/ the GUI modules as
# well; TESTS adds GoogleTest. The layer check reads the sources, not this
# list, so it still refuses a wrong-way include.
function(sv_precompile_framework target layer)
    set(headers <juce_dsp/juce_dsp.h>)
    if(layer MATCHES "^(processor|instruments|ui|all)$")
        list(APPEND headers <juce_audio_processors/juce_audio_processors.h>)
    endif()
    if(layer MATCHES "^(ui|all)$")
        list(APPEND headers <juce_gui_extra/juce_gui_extra.h>)
    endif()
    list(APPEND headers <algorithm> <atomic> <cmath> <functional> <memory> <vector>)
    if("TESTS" IN_LIST ARGN)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
