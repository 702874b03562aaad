#pragma once
// The numbers of the user-interface texts the program asks for. Every call of
// GetUiText names its text here, and every name lands in uitext::kAll, which a
// test checks against the carried text table: a number that some language
// lacks fails the suite instead of showing an empty text.
//
// To ask for a new text: add one X(name, number) line below, use
// uitext::name at the call site, and give the text to every section of
// resources/TxtTransl.txt.
#define DBI_UI_TEXTS(X)                                                                            \
    X(kInstallerTitle, 0) /* "%s Installation Wizard"; tells that a section was loaded */          \
    X(kProductLumetra, 1) /* product names, also the fallback one */                               \
    X(kProductLumetraSarvik, 2)                                                                    \
    X(kProductLumetraDemo, 3)                                                                      \
    X(kProductBrenfold, 4)                                                                         \
    X(kProductLumetraPro, 5)                                                                       \
    X(kProductLumetraProDemo, 6)                                                                   \
    X(kProductFenna, 273)                                                                          \
    X(kProductQuillon, 284)                                                                        \
    X(kNoticeCaption, 20) /* caption of the fatal start-up message box */                          \
    X(kCancel, 22)        /* wizard bottom bar, overwrite question */                              \
    X(kNext, 23)                                                                                   \
    X(kBack, 24)                                                                                   \
    X(kFinish, 25)                                                                                 \
    X(kInstall, 226)                                                                               \
    X(kYes, 153) /* message window buttons */                                                      \
    X(kNo, 154)                                                                                    \
    X(kOk, 155)                                                                                    \
    X(kPathGroupCaption, 59) /* path page */                                                       \
    X(kBrowse, 74)                                                                                 \
    X(kDetectedPrograms, 228)                                                                      \
    X(kDetectedProgramItem, 229) /* "%s (%s)": program name and folder */                          \
    X(kManualFolder, 230)                                                                          \
    X(kInvalidFolder, 231)                                                                         \
    X(kInvalidFolderFdb, 232) /* the same when a database needs the FDB format */                  \
    X(kFolderPromptOne, 233)  /* folder dialog prompt */                                           \
    X(kFolderPromptSeveral, 234)                                                                   \
    X(kFolderRefused, 288)        /* Install refused: no folder, a missing one or a drive root */  \
    X(kFolderOnNoDrive, 289)      /* the folder chosen in the dialog lies on no drive (folder) */  \
    X(kTempFolderIsLink, 290)     /* start-up: the temporary folder is a symbolic link (folder) */ \
    X(kAnotherRunInPrefix, 291)   /* start-up: another run works in the folder (prefix, work) */   \
    X(kPrefixNotAFolder, 292)     /* start-up: the prefix path is no folder (host path) */         \
    X(kPrefixMissing, 293)        /* start-up: the prefix folder does not exist (host path) */     \
    X(kFileNotWritten, 294)       /* start-up: a file cannot be written (path, cause) */           \
    X(kRunLockUnusable, 295)      /* start-up: the run lock cannot be taken (path, cause) */       \
    X(kFolderNotWritten, 296)     /* start-up: a folder cannot be made or written (path, cause) */ \
    X(kPrefixNoDriveC, 297)       /* start-up: the prefix has no drive C: (host path) */           \
    X(kRunLockOfAnotherUser, 330) /* start-up: a lock file this user cannot open (path, owner) */  \
    X(kCauseNoPermission, 298)    /* the causes FailureCauseText names */                          \
    X(kCauseReadOnly, 299)                                                                         \
    X(kCauseNoSpace, 300)                                                                          \
    X(kCauseFileInTheWay, 301)                                                                     \
    X(kCauseFolderInTheWay, 302)                                                                   \
    X(kCauseNameTooLong, 303)                                                                      \
    X(kCauseLinkInTheWay, 304)                                                                     \
    X(kCauseFileTooLarge, 305) /* EFBIG */                                                         \
    X(kCauseOutOfMemory, 306)  /* ENOMEM */                                                        \
    X(kCauseFolderGone, 307)   /* ENOENT: a folder that is no longer there */                      \
    X(kCauseDamagedData, 308)  /* no errno: damaged data */                                        \
    X(kStepCopy, 309)          /* installation steps, in EInstallStep order */                     \
    X(kStepUnpack, 310)                                                                            \
    X(kStepFlattening, 311)                                                                        \
    X(kStepDocumentCopy, 312)                                                                      \
    X(kStepModelRewrite, 313)                                                                      \
    X(kFailureLines, 314)    /* final page: database, step, path, cause; backslash-n breaks */     \
    X(kStoppedByError, 315)  /* an exception, %s = what was being done */                          \
    X(kStoppedNoMemory, 316) /* the same for out of memory */                                      \
    X(kDoingStartUp, 317)    /* what was being done, besides the steps */                          \
    X(kDoingCheck, 318)                                                                            \
    X(kDoingFinish, 319)                                                                           \
    X(kCauseNameTaken, 321)  /* a plain name clash (EEXIST) */                                     \
    X(kInstallSucceeded, 77) /* final page */                                                      \
    X(kInstallFailed, 287)                                                                         \
    X(kThankYou, 285)                                                                              \
    X(kWebAddress, 286)     /* final page link and logos */                                        \
    X(kFreeSpaceLead, 125)  /* free-space text: ends with a blank */                               \
    X(kFreeSpaceDrive, 126) /* "%s: %s MB": drive letter and size */                               \
    X(kTypeNameTiles, 144)  /* database type names, in type order */                               \
    X(kTypeNameInterior, 145)                                                                      \
    X(kTypeNameCabinets, 146)                                                                      \
    X(kTypeNameHhd, 147)                                                                           \
    X(kTypeNameWalls, 148)                                                                         \
    X(kTypeNameMaterials, 149) /* also for DB_MATERIALS */                                         \
    X(kTypeNameUnknown, 150)                                                                       \
    X(kStatusCopying, 244) /* installation status, %s = database */                                \
    X(kStatusInstalling, 152)                                                                      \
    X(kInstallProgress, 246)                                                                       \
    X(kTitleOneDatabase, 207) /* window title */                                                   \
    X(kTitleSeveralDatabases, 208)                                                                 \
    X(kLineTiles, 209) /* database lines, in type order; 209-212 end with a blank */               \
    X(kLineInterior, 210)                                                                          \
    X(kLineCabinets, 211)                                                                          \
    X(kLineHhd, 212)                                                                               \
    X(kLineWalls, 213) /* without a target name */                                                 \
    X(kLineMaterials, 214)                                                                         \
    X(kLineWallsNamed, 251) /* with a target name */                                               \
    X(kLineMaterialsNamed, 252)                                                                    \
    X(kOtherDatabases, 225)     /* overflow line, %s = count */                                    \
    X(kWelcomeHeadSeveral, 215) /* welcome page head */                                            \
    X(kWelcomeHeadTiles, 216)   /* one database, in type order */                                  \
    X(kWelcomeHeadInterior, 217)                                                                   \
    X(kWelcomeHeadCabinets, 218)                                                                   \
    X(kWelcomeHeadHhd, 219)                                                                        \
    X(kWelcomeHeadWalls, 220)                                                                      \
    X(kWelcomeHeadMaterials, 221)                                                                  \
    X(kCloseProgramsWarning, 223)                                                                  \
    X(kNoDatabaseError, 224)  /* fatal start-up error */                                           \
    X(kInstallerDamaged, 320) /* a carried part the start needs is missing */                      \
    X(kExistsHeaderOne, 237)  /* overwrite question */                                             \
    X(kExistsHeaderSeveral, 238)                                                                   \
    X(kExistsDates, 239) /* backslash-n is a line break */                                         \
    X(kExistsFooterOne, 240)                                                                       \
    X(kExistsFooterSeveral, 241)                                                                   \
    X(kExitQuestion, 242)

namespace uitext {

#define DBI_UI_TEXT_CONSTANT(name, number) inline constexpr int name = number;
DBI_UI_TEXTS(DBI_UI_TEXT_CONSTANT)
#undef DBI_UI_TEXT_CONSTANT

#define DBI_UI_TEXT_NUMBER(name, number) number,
inline constexpr int kAll[] = {DBI_UI_TEXTS(DBI_UI_TEXT_NUMBER)};
#undef DBI_UI_TEXT_NUMBER

}  // namespace uitext
