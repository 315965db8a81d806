#pragma once

// Entry points driven by the libFuzzer programs of this folder and replayed by the
// regression test tests/durcissement: each takes arbitrary bytes, feeds them to one
// input path of the plug-in and checks what that path promises. A broken promise
// goes to the fault handler (abort by default, which is what the fuzzer catches).

#include <cstddef>
#include <cstdint>

namespace durcir
{
using Signal = void (*) (const char* quoi);

// Replaces the fault handler (the test turns faults into test failures).
void surFaute (Signal s);

// Reports a broken promise to the fault handler.
void faute (const char* quoi);

// setStateInformation of a live processor, then its parameters and a save/restore.
void etat (const uint8_t* d, size_t n);

// The link: the bytes as a TCP stream cut into frames (in pieces of varying size),
// each payload handled as the plug-in handles a message from the analyser and
// described as the monitor describes it. First byte odd: the rest is one payload.
void lien (const uint8_t* d, size_t n);

// The Auto analysis on a short recording at an arbitrary sample rate.
void analyseAuto (const uint8_t* d, size_t n);

// nimbra-render's command line: the bytes split at NUL into arguments.
void arguments (const uint8_t* d, size_t n);

// nimbra-render's audio file reader (libsndfile through rendu::audio::Lecteur): the
// bytes as a file, opened, counted and read back as the renderer reads it.
void fichierAudio (const uint8_t* d, size_t n);

// nimbra-console's readers of what local processes send: the HTTP head (where it ends,
// read in two parts, and its parse), the strict JSON reader, and the look through a
// link frame before parsing (with the admission it decides). The first byte sets
// where the head is cut.
void console (const uint8_t* d, size_t n);
} // namespace durcir

#define DURCIR_EXIGER(condition, quoi) \
    do { if (! (condition)) ::durcir::faute (quoi); } while (false)
