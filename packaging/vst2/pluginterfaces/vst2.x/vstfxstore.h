// Our own declaration of the VST 2.4 bank and program files (.fxb, .fxp): the records a host
// stores a plug-in's state in. JUCE's VST3 wrapper, as the successor of a VST2, reads and
// writes its state wrapped in such a bank so that hosts can carry a VST2 session over.
//
// JUCE includes this file inside a namespace of its own, so it includes nothing itself and
// uses only built-in types (int is 32 bits wide on every platform the plug-ins build for).
// Every integer is stored big-endian in the files; the structures hold them as written.
#pragma once

#if defined (_WIN32) || defined (__FLAT__)
 #pragma pack (push, 8)
#endif

// 'CcnK', 'FxCk', 'FxBk', 'FPCh', 'FBCh': the magic numbers of the records.
#define cMagic 0x43636e4b
#define fMagic 0x4678436b
#define bankMagic 0x4678426b
#define chunkPresetMagic 0x46504368
#define chunkBankMagic 0x46424368

struct fxProgram
{
    int chunkMagic;     // cMagic
    int byteSize;       // size of the rest of the record, from fxMagic on
    int fxMagic;        // fMagic (parameter values) or chunkPresetMagic (opaque chunk)
    int version;
    int fxID;           // the plug-in's unique ID
    int fxVersion;      // the plug-in's version
    int numParams;
    char prgName[28];

    union
    {
        float params[1];

        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};

struct fxBank
{
    int chunkMagic;     // cMagic
    int byteSize;       // size of the rest of the record, from fxMagic on
    int fxMagic;        // bankMagic (programs) or chunkBankMagic (opaque chunk)
    int version;        // 1, or 2 with currentProgram
    int fxID;           // the plug-in's unique ID
    int fxVersion;      // the plug-in's version
    int numPrograms;
    int currentProgram;
    char future[124];

    union
    {
        fxProgram programs[1];

        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};

#if defined (_WIN32) || defined (__FLAT__)
 #pragma pack (pop)
#endif

// The chunk of a bank starts 160 bytes in, as every host reads it.
static_assert (sizeof (int) == 4, "VST2 bank and program records need 32-bit ints");
static_assert (__builtin_offsetof (fxBank, content) + sizeof (int) == 160, "fxBank's chunk must start at byte 160");
static_assert (__builtin_offsetof (fxProgram, content) == 56, "fxProgram's values must start at byte 56");
