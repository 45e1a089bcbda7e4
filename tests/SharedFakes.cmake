# Stand-ins that the tests, the benchmarks and the screenshot tools share, each compiled once for all of them.
# They are read from the top folder, before any of those, since the screenshot tools are built without the tests.

# The fake chat-completions server that the client's and the server's tests, the benchmarks and the agent's
# screenshots talk to.
add_library(folivo_fakechatendpoint STATIC EXCLUDE_FROM_ALL
            ${CMAKE_CURRENT_LIST_DIR}/llm-client/fake/FakeChatEndpoint.cpp
            ${CMAKE_CURRENT_LIST_DIR}/llm-client/fake/FakeChatEndpoint.h)
target_include_directories(folivo_fakechatendpoint PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(folivo_fakechatendpoint PUBLIC folivo_options Qt6::Core Qt6::Network)

# A recorder that plays prepared samples, for the transcripts' tests and the recording screenshot.
add_library(folivo_fileaudiocapture STATIC EXCLUDE_FROM_ALL
            ${CMAKE_CURRENT_LIST_DIR}/app/transcripts/support/FileAudioCapture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/app/transcripts/support/FileAudioCapture.h)
target_include_directories(folivo_fileaudiocapture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(folivo_fileaudiocapture PUBLIC Folivo::Transcripts)

# A microphone that a private PulseAudio daemon reads from a pipe, for the recording tests and benchmark.
add_library(folivo_pipemicrophone STATIC EXCLUDE_FROM_ALL
            ${CMAKE_CURRENT_LIST_DIR}/support/PipeMicrophone.cpp ${CMAKE_CURRENT_LIST_DIR}/support/PipeMicrophone.h)
target_include_directories(folivo_pipemicrophone PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(folivo_pipemicrophone PUBLIC Folivo::Platform Qt6::Core)
