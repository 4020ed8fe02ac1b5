# delta_test.cpp makes its streams with the encoder, which the libraries
# under test keep to themselves (the package writer links it privately).
target_link_libraries(${exe} PRIVATE codec_delta_encoder codec_lzr_encoder)
