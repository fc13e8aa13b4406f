/* The MPEG audio decoding module (libcorvimo-mpegaudio): its records, result codes and entry
 * points. Plain C, shared by the module and the player, which loads the module at start and
 * looks the thirteen entry points up by name.
 *
 * Use: decoder_new; register the MPEG codec and the memory input (each record filled by its
 * *_module_register call, then handed to the decoder); decoder_input_new, decoder_input_open;
 * then memory_input_feed(decoder->input->handle, ...) and decoder_decode until it asks for more
 * input. MPEG-1, MPEG-2 and MPEG-2.5 audio, Layers I, II and III, decoded to 16-bit PCM. */
#ifndef CORVIMO_AUDIO_MPEGAUDIO_MPEGAUDIO_H
#define CORVIMO_AUDIO_MPEGAUDIO_MPEGAUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MPEGAUDIO_EXPORT __attribute__((visibility("default")))

/* Results. decoder_decode gives 0 when a block of PCM is ready, MPEGAUDIO_NEED_INPUT when it
 * has used up the bytes fed so far, MPEGAUDIO_CALL_AGAIN after the stream changed its format
 * (the output record then describes the new format; call again without feeding); every
 * other value means the decoder cannot go on. */
enum {
    MPEGAUDIO_SUCCESS = 0,
    MPEGAUDIO_ERROR_FAILURE = -1, /* the decoding engine failed */
    MPEGAUDIO_ERROR_OUT_OF_MEMORY = -2,
    MPEGAUDIO_ERROR_INVALID_PARAMETERS = -3, /* a null record or handle, a negative count */
    MPEGAUDIO_ERROR_NO_INPUT = -4,           /* no input created, or it is not open */
    MPEGAUDIO_ERROR_NO_MODULE = -5,          /* the codec or input module is not registered */
    MPEGAUDIO_ERROR_NOT_SUPPORTED = -6,      /* no such module in this library */
    MPEGAUDIO_ERROR_BAD_STREAM = -7,         /* the stream cannot be decoded any further */
    MPEGAUDIO_NEED_INPUT = -104,
    MPEGAUDIO_CALL_AGAIN = -700
};

/* The only module of each kind, and decoder_input_new's "whichever input module fits". */
enum { MPEGAUDIO_CODEC_MPEG = 1, MPEGAUDIO_INPUT_MEMORY = 1, MPEGAUDIO_INPUT_AUTOSELECT = -1 };

/* Module records live in the caller's storage for as long as the decoder uses them. */
typedef struct mpegaudio_codec_module {
    int32_t id;       /* MPEGAUDIO_CODEC_MPEG once filled */
    const char* name; /* "mpeg" */
} mpegaudio_codec_module;

typedef struct mpegaudio_input_module {
    int32_t id;       /* MPEGAUDIO_INPUT_MEMORY once filled */
    const char* name; /* "memory" */
} mpegaudio_input_module;

/* The decoder's input, from decoder_input_new to decoder_input_delete. */
typedef struct mpegaudio_input {
    /* Bytes the decoder has consumed since the input was last opened, modulo 2^32. Written
     * with an atomic store, so a thread that does not make the call itself reads it with an
     * atomic load. */
    uint32_t position;
    void* handle; /* passed to memory_input_feed; stays the same while the input exists */
} mpegaudio_input;

/* The last decoded block and its format. The format members keep their values from one call
 * to the next and change only with the stream's format; samples is 0 after every result but 0.
 * pcm never moves and always holds at least samples * 4 bytes (two channels of 16 bits),
 * whatever the channel count; after a 0 result its first samples * channels * bytes_per_sample
 * bytes are the block, interleaved, valid until the next call on this decoder. */
typedef struct mpegaudio_output {
    const void* pcm;
    uint32_t samples; /* per channel */
    uint32_t bytes_per_sample;
    uint32_t channels;    /* 0 until the first frame header has been read */
    uint32_t sample_rate; /* 0 until the first frame header has been read */
} mpegaudio_output;

typedef struct mpegaudio_decoder {
    mpegaudio_input* input; /* null while there is no input */
    mpegaudio_output* output;
} mpegaudio_decoder;

/* Every call on one decoder excludes every other call on it, so one thread may close and
 * reopen the input while another feeds and decodes. */
MPEGAUDIO_EXPORT int decoder_new(mpegaudio_decoder** decoder);
MPEGAUDIO_EXPORT int decoder_delete(mpegaudio_decoder* decoder);
MPEGAUDIO_EXPORT int mpeg_codec_module_register(mpegaudio_codec_module* module);
MPEGAUDIO_EXPORT int decoder_codec_module_register(mpegaudio_decoder* decoder,
                                                   const mpegaudio_codec_module* module);
MPEGAUDIO_EXPORT int memory_input_module_register(mpegaudio_input_module* module);
MPEGAUDIO_EXPORT int decoder_input_module_register(mpegaudio_decoder* decoder,
                                                   const mpegaudio_input_module* module);
/* This library decodes only; sound goes out through the player's own wave output. */
MPEGAUDIO_EXPORT int audio_output_module_register(void* module);
/* name must be null (memory input); module MPEGAUDIO_INPUT_AUTOSELECT or MPEGAUDIO_INPUT_MEMORY. */
MPEGAUDIO_EXPORT int decoder_input_new(mpegaudio_decoder* decoder, const char* name, int module);
/* Opens (or reopens) the input empty, at position 0. */
MPEGAUDIO_EXPORT int decoder_input_open(mpegaudio_decoder* decoder);
/* Drops every byte fed and not yet decoded. */
MPEGAUDIO_EXPORT int decoder_input_close(mpegaudio_decoder* decoder);
MPEGAUDIO_EXPORT int decoder_input_delete(mpegaudio_decoder* decoder);
/* Appends count bytes to an open input; bytes fed to a closed input are refused. */
MPEGAUDIO_EXPORT int memory_input_feed(void* handle, const unsigned char* bytes, int count);
/* status is unused and may be null. While the input is closed the result is
 * MPEGAUDIO_NEED_INPUT. */
MPEGAUDIO_EXPORT int decoder_decode(mpegaudio_decoder* decoder, void* status);

#ifdef __cplusplus
}
#endif

#endif
