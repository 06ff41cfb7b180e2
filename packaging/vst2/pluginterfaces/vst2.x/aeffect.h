// Our own declaration of the VST 2.4 plug-in binary interface: the effect record a host
// receives from the plug-in's entry point and the basic dispatcher opcodes. Written for
// JUCE's VST2 client; only what it needs, laid out as hosts expect it on every platform
// (pointer-sized fields, 8-byte packing).
#pragma once

#include <cstdint>

#if defined (_WIN32) || defined (__FLAT__)
 #pragma pack (push, 8)
 // Under the same condition the records are packed to 8 bytes and every callback type below uses
 // the cdecl convention; on other platforms both stay the compiler's default.
 #define VSTCALLBACK __cdecl
#else
 #define VSTCALLBACK
#endif

typedef std::int16_t VstInt16;
typedef std::int32_t VstInt32;
typedef std::int64_t VstInt64;
// Pointer-sized, so a dispatcher's value argument and its result can carry either an integer or a
// pointer in 32-bit and 64-bit builds alike.
typedef std::intptr_t VstIntPtr;

struct AEffect;

// The host's callback has the same shape as the plug-in's dispatcher: the opcode picks the
// request, and index, value, ptr and opt carry its arguments.
typedef VstIntPtr (VSTCALLBACK *audioMasterCallback) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                       VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr (VSTCALLBACK *AEffectDispatcherProc) (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                         VstIntPtr value, void* ptr, float opt);
// The inputs and outputs arrays hold one channel pointer each, and each channel is sampleFrames
// samples long.
typedef void (VSTCALLBACK *AEffectProcessProc) (AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
typedef void (VSTCALLBACK *AEffectProcessDoubleProc) (AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
typedef void (VSTCALLBACK *AEffectSetParameterProc) (AEffect* effect, VstInt32 index, float parameter);
typedef float (VSTCALLBACK *AEffectGetParameterProc) (AEffect* effect, VstInt32 index);

// 'VstP', the value of AEffect::magic.
#define kEffectMagic 0x56737450

// Hosts read these fields by their offsets, so the order and sizes must stay as they are; future
// pads the record to its full size.
struct AEffect
{
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;             // accumulating process, no longer used
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // A bitwise OR of VstAEffectFlags values.
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// The bit positions are fixed by the binary interface; the gaps are bits left undeclared here.
enum VstAEffectFlags
{
    effFlagsHasEditor          = 1 << 0,
    effFlagsCanReplacing       = 1 << 4,
    effFlagsProgramChunks      = 1 << 5,
    effFlagsIsSynth            = 1 << 8,
    effFlagsNoSoundInStop      = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

enum AudioMasterOpcodes
{
    audioMasterAutomate = 0,
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle
};

// The explicit values skip undeclared opcodes, so every name keeps the number hosts send for it.
enum AEffectOpcodes
{
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effSetSampleRate = 10,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk,
    effSetChunk
};

// The largest string lengths the host expects for these names and texts.
enum
{
    kVstMaxProgNameLen   = 24,
    kVstMaxParamStrLen   = 8,
    kVstMaxVendorStrLen  = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32
};

#if defined (_WIN32) || defined (__FLAT__)
 #pragma pack (pop)
#endif
