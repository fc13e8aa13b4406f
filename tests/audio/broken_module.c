/* A stand-in audio module that lacks one entry point, named by OMIT at build time. */
#define MPEGAUDIO_ENTRY(name)                                                \
    __attribute__((visibility("default"))) int name(void) { return 0; }

/* The numbers only have to differ from each other and from 0. The preprocessor reads an unknown
   name in #if as 0, so an OMIT that matches neither keeps both entry points. */
#define OMIT_audio_output_module_register 1
#define OMIT_decoder_decode 2
/* With OMIT set to OMIT_decoder_decode, OMITTED(decoder_decode) becomes 2 == 2 and drops that
   function. */
#define OMITTED(name) (OMIT == OMIT_##name)

MPEGAUDIO_ENTRY(mpeg_codec_module_register)
MPEGAUDIO_ENTRY(memory_input_feed)
MPEGAUDIO_ENTRY(memory_input_module_register)
#if !OMITTED(audio_output_module_register)
MPEGAUDIO_ENTRY(audio_output_module_register)
#endif
MPEGAUDIO_ENTRY(decoder_input_new)
MPEGAUDIO_ENTRY(decoder_input_open)
MPEGAUDIO_ENTRY(decoder_input_close)
MPEGAUDIO_ENTRY(decoder_input_delete)
MPEGAUDIO_ENTRY(decoder_new)
MPEGAUDIO_ENTRY(decoder_delete)
MPEGAUDIO_ENTRY(decoder_input_module_register)
MPEGAUDIO_ENTRY(decoder_codec_module_register)
#if !OMITTED(decoder_decode)
MPEGAUDIO_ENTRY(decoder_decode)
#endif
