// The open-file request an editor hands to the GUI kit's file selector.
#pragma once

#include "platform/vst/aeffect.h"

enum VstFileSelectCommand { kVstFileLoad = 0, kVstFileSave, kVstMultipleFilesLoad, kVstDirectorySelect };
enum VstFileSelectType { kVstFileType = 0 };

// One accepted kind of file.
struct VstFileType {
    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];
};

struct VstFileSelect {
    VstInt32 command;             // VstFileSelectCommand
    VstInt32 type;                // VstFileSelectType
    VstInt32 macCreator;
    VstInt32 nbFileTypes;
    VstFileType* fileTypes;
    char title[1024];
    char* initialPath;
    char* returnPath;             // caller's buffer of sizeReturnPath bytes
    VstInt32 sizeReturnPath;
    char** returnMultiplePaths;
    VstInt32 nbReturnPath;        // 1 after a choice
    VstIntPtr reserved;
    char future[116];
};
