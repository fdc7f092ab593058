/*
 * Gives each preference one fixed integer under a readable name, so that the code, scripts and the
 * command port mean the same setting by the same number. Nothing is stored or computed here: a
 * number only identifies a preference, and says nothing of whether its value is text, a count or
 * an angle. The PREF_ constants after the enum are second names for some of these numbers, with
 * the same type and value. Two plain enums close the file, one numbering the slots of the folder
 * list and one the values that the threads preference takes. Lines may be moved freely between the
 * groups, but a value, once given, has to stay.
 */
#pragma once

/// Every preference, spelled as the key that scripts use. The numbers are fixed: scripts and the
/// command port exchange them. Labels, ranges, choices and defaults are in the table (pref_table.h).
enum class Pref : int {
  // Appearance
  fontname = 99,
  fontsize = 100,
  leading = 110,
  // Each name states its number, and a new one must too. Without "= 103" this name would continue
  // from leading (110) and become 111, which topTime already has. The compiler accepts two names
  // for one value without an error, so both would then mean the same preference.
  bigfontname = 103,
  bigfontsize = 104,
  btn_gradient = 439,
  thicker = 30,
  handleSize = 340,
  handleSlop = 362,
  hitlineTOL = 363,
  aacamvu = 201,
  aa3dview = 202,
  aapersp = 203,
  aagred = 64,
  aalinewidth = 204,
  aawirewidth = 206,
  lightwire = 208,
  aagrlinewidth = 205,
  phzwidrim = 94,
  phzvert = 96,
  manhattan = 95,
  showViewportSpacing = 447,
  rotoOverlayAlpha = 489,
  gscreenOverlayAlpha = 490,
  showLinePins = 504,

  // Undo/Redo
  undoBranching = 386,
  undoLimit = 24,
  undoMinimum = 347,
  undoMemory = 348,
  undoOverage = 349,
  undoLists = 285,
  undoCondenseAfter = 352,
  undoMenuCount = 353,
  mondoLink = 488,
  askAboutLink = 487,
  branchToLeaf = 388,
  branchDescHead = 389,
  branchDescTail = 390,

  // User Interface
  axes = 4,
  roomIcons = 272,
  reverseWheel = 446,
  // Neighbouring names need not have neighbouring numbers, and neither the groups nor the order of
  // the lines can be worked out from a number. Look a number up in the whole enum before giving it
  // to a new preference.
  noLayoutOnIcon = 288,
  noLayoutOnRoom = 287,
  noRoomOnLayout = 286,
  oglcam = 62,
  oglvpt = 63,
  swRender = 199,
  widetrkvu = 53,
  startFS = 14,
  defwinw = 196,
  defwinh = 197,
  secondPan = 98,
  rightPan = 97,
  topTime = 111,
  showUndoRedo = 93,
  nudge = 71,
  showtrails = 76,
  trail = 18,
  showPath = 338,
  showseedkeys = 365,
  objectcolorpath = 423,
  showbliptrails = 89,
  onlyunass = 91,
  showbltype = 92,
  minbliptrail = 90,
  enforceBlipTrail = 323,
  safecnt = 46,
  tbarBkgInit = 315,
  noteDefaultFrames = 250,
  noteStationary = 317,
  groupColor = 75,
  roundScroll = 455,
  macDrop = 105,
  req2clk = 106,
  showSolid = 72,
  shoglerr = 112,
  matrixMult = 177,
  rmsPoor = 268,
  rmsBad = 269,
  errvuSole = 270,
  only1CamPer = 312,
  only1Misc = 299,
  startInGraph = 294,
  lockSeed2Solve = 380,
  camScale = 303,
  objScale = 304,
  defkeytypePos = 324,
  defkeytypeRot = 325,
  mobjDeletable = 328,
  followSel = 364,
  beepOnLockout = 339,
  keyAllPoints = 345,
  singleSpline = 484,

  // Mouse/Tablet
  nomiddle = 21,
  wrapcursor = 20,
  tabletDelay = 26,
  clickon = 47,

  // Perspective
  mayaNav = 214,
  mayaTumble = 302,
  perNoOrthoRot = 514,
  perModeToggleMode = 467,
  lockToHost = 341,
  alwaysToActive = 342,
  autoPosOnly = 329,
  perspectFOV = 330,
  targetGridSpacing = 519,
  targetGridSpacingMin = 520,
  horizon = 79,
  shadowena = 45,
  shadowLevel = 22,
  shadowRes = 23,
  shutterAngle = 236,
  shutterPhase = 237,
  trackersAsX = 215,
  trackersAsXOrtho = 517,
  orthoTrackerPix = 518,
  hitWireSolid = 276,
  menughost = 52,
  litArrows = 391,
  lockTransformMode = 521,
  manipulatorSize = 510,
  manipulatorLineWidth = 511,
  manipulatorRotSnap = 515,
  // Eight pairs start here, each a rel name followed by its plain one. They are separate
  // preferences with separate values, so setting one leaves the other as it was. In each pair the
  // rel number is 363 above the plain one, as in 34 and 397 for the near clip or 41 and 404 for
  // orbdis, but nothing enforces this, so use the names.
  relNearClip = 397,
  nearClip = 34,
  relFarClip = 398,
  farClip = 35,
  relOrbdis = 404,
  orbdis = 41,
  relTrksiz = 399,
  trksiz = 36,
  relKeysiz = 400,
  keysiz = 37,
  relCamsiz = 401,
  camsiz = 38,
  relObjsiz = 402,
  objsiz = 39,
  relLitsiz = 403,
  litsiz = 40,
  bigVertexSize = 42,
  smallVertexSize = 491,
  psmode = 209,
  pshgrid = 210,
  psvgrid = 211,
  pssdist = 212,
  enableVBO = 213,
  enableTwoSided = 295,
  airUpdate = 301,
  perStereoMode = 67,
  perInterocular = 68,
  perVergence = 69,

  // Image Input
  maxcache = 116,
  defaultFPS = 327,
  simpleShot = 440,
  stdFrameRates = 441,
  matchFNO = 61,
  first1 = 16,
  burnwhat = 476,
  burnCamera = 478,
  burnPerspective = 479,
  burnPreview = 480,
  burnSaveSeq = 481,
  keepMissingRez = 485,
  rivadaByDefault = 486,
  framesInFlight = 435,
  readsInFlight = 434,
  read1f = 70,
  rawcache = 381,
  prefetchEna = 32,
  noFlushMsg = 256,
  autoSqueeze = 496,
  autoVR = 344,
  alphaSuffix = 234,
  save16 = 12,
  expose = 13,
  mincacheshot = 192,
  maxcacheshot = 193,
  maxdiskcache = 194,
  diskCacheIs8Bit = 195,
  writeIFL = 60,
  writeIndex = 354,
  rdrthread = 191,
  cinemaDNGrules = 267,
  initResample = 483,
  lens = 508,
  enableRolling = 114,
  rollingShutter = 115,
  defaultPlateWidth = 5,
  defaultPlateWidthUnits = 29,
  advnetWinSize = 425,
  advnetBkSize = 424,

  // ARRIRAW
  arriGPU = 427,
  arriInFlight = 426,
  arriNWorkers = 428,
  arriCPUThreads = 429,

  // Blackmagic RAW
  bmdGPU = 431,
  bmdInFlight = 430,
  bmdNBuffers = 432,
  ignoreBMDaspect = 433,

  // RED RAW
  redTCselect = 482,
  redGPU = 509,
  redDevice = 311,
  redInFlight = 436,
  redNWorkers = 437,
  redConFrame = 308,
  redGpuPool = 307,
  redMemPool = 306,
  redImage = 310,
  redThread = 309,

  // Meshes
  pivBboxSnap = 289,
  defaultWAM = 298,
  ensureNormals = 350,
  meshDeDupeMode = 314,
  meshDeDupeMin = 313,
  texFalloff = 238,
  enableTexDistWei = 239,
  vtcAxisMode = 382,
  lidarAxes = 254,
  lidarEnCtr = 241,
  lidarLimit = 217,
  lidarPattern = 218,
  citymodels = 207,

  // Tracking
  defaultTrackerType = 422,
  litracking = 416,
  stayalive = 78,
  autogen = 73,
  autosmooth = 74,
  noTTipTracking = 326,
  srchSolved = 82,
  popupTkMd = 107,
  popupTkPos = 109,
  popupTkSz = 108,
  nudgeSensitivity = 216,
  smoothWarning = 259,
  crossHairWid = 257,
  crossHairHei = 258,
  tevraGpu = 507,

  // Neural Supervised
  nnSupvModel = 417,
  nnSupvMinAmplitude = 418,
  nnSupvSpotReduction = 421,
  nnSupvSearchFraction = 420,

  // Auto-Tracking
  corners = 84,
  nnModel = 405,
  nnBlipDensity = 406,
  nnMinAmplitude = 407,
  nnTileWidth = 409,
  nnTileHeight = 410,
  nnTilesPerBatch = 411,
  nnThreads = 412,

  // Planar Tracking
  plnposmaxsm = 219,
  plnrotmaxsm = 220,
  plnposmaxhh = 221,
  plnrotmaxhh = 222,
  plnsclmaxfx = 223,
  plnsclmaxzm = 224,
  plnhaspmax = 225,
  plnposstep = 226,
  plnrotstep = 227,
  plnsclstep = 228,
  plnposallow = 229,
  plnrotallow = 230,
  plnsclallow = 231,
  plnmaxlines = 232,
  plnminlinespace = 233,

  // GeoH Tracking
  geoDensity = 273,
  geoFineDensity = 275,
  geoSlope = 274,
  geoMargin = 290,
  geoOverscan = 291,
  geoCareFilter = 292,
  dmaxFactor = 320,
  geoRotOrder = 505,

  // VovedIzove
  stTileWidth = 393,
  stTileHeight = 394,
  stGutterWidth = 395,
  stGutterHeight = 396,
  // The four Big names repeat the four before them in the same order, 49 higher: stTileWidth is
  // 393 and stBigTileWidth 442. They are preferences of their own, so a change to one set doesn't
  // reach the other.
  stBigTileWidth = 442,
  stBigTileHeight = 443,
  stBigGutterWidth = 444,
  stBigGutterHeight = 445,

  // Solver
  postSolveScript = 495,
  worldSize = 255,
  autoclean = 284,
  autoplace = 81,
  selectAfterSolve = 379,
  autoCloseSolver = 497,
  maxifrm = 28,
  maxipnt = 343,
  maxiters = 374,
  keepWorldSize = 492,
  stopOnIters = 375,
  stopOnHPix = 376,
  troubleMode = 377,
  noFarConvert = 378,
  glitchMode = 371,
  pntJiggle = 366,
  fpathJiggle = 367,
  tripodJiggle = 385,
  rpathJiggle = 368,
  pntpathJiggle = 369,
  refineJiggle = 370,
  startingNormalThres = 355,
  startingTripodThres = 356,
  starting360VRThres = 357,
  reduceBlock = 372,
  cutset = 373,
  nextPieceSize = 358,
  nextPieceOverlap = 359,
  switchSolve = 31,
  constrain = 17,
  generateMesh = 513,
  sndafter = 43,
  doneSound = 44,

  // Tracker Cleanup
  tc_uithres = 277,
  tc_hierr = 278,
  tc_neterr = 279,
  // Number order and line order differ here: tc_farish is 281 and tc_short, below it, 280. A loop
  // from tc_uithres (277) to tc_showing (283) therefore meets tc_short first, although the run has
  // no holes.
  tc_farish = 281,
  tc_short = 280,
  tc_fixes = 282,
  tc_showing = 283,

  // Fine-tune Trackers
  ft_auto = 54,
  ft_kspace = 55,
  ft_size = 56,
  ft_aspect = 57,
  ft_usearch = 58,
  ft_vsearch = 59,

  // File New
  fileNewScript = 494,

  // File Open
  vucacheMode = 332,
  placementsOnly = 333,
  askMissingFiles = 383,
  askMissingSaveFiles = 384,
  notifyUpd = 178,
  mrucount = 87,
  upgradeCodePage = 459,

  // File Save
  autosaveEnable = 246,
  // Not the same preference as autosaveEnable (246) above, in spite of the names; PREF_AUTOSAVE
  // stands for this one.
  autosave = 83,
  autosaveAsk = 247,
  incOpen = 253,
  autoinc = 86,
  autoincMin = 252,
  limitEna = 248,
  limitCnt = 249,
  savebackup = 251,
  compress = 19,

  // File Export
  mruexpcount = 88,
  clipExpName = 25,
  units = 6,
  mayaxis = 7,
  defaultExport = 11,

  // Image Output
  defaultImageOutExt = 322,
  defaultImageOutCompression = 300,
  ssKeepLast = 454,
  defaultRenderExt = 451,
  defaultRenderCompression = 452,
  perKeepLast = 453,
  dpxUVmap = 260,
  pngUVmap = 262,
  sgiUVmap = 263,
  sgiUVMcmp = 449,
  tifUVmap = 264,
  tifUVMcmp = 450,
  exrUVmap = 261,
  exrUVMcmp = 448,
  noclipEXR = 297,
  uvMapSuffix = 265,
  uvMapMargin = 266,
  colorMapSides = 351,

  // Lumessa
  startLumessa = 321,
  lmaListen = 245,
  lmaSpeak = 244,

  // System
  batchOutMode = 503,
  // Holds one of the ThreadPref values at the end of this file, not a number of threads.
  threads = 27,
  uploadConsent = 499,
  checkUpdates = 498,
  mruruncount = 318,
  pythonExec = 179,
  aiExec = 516,
  minLisPort = 180,
  maxLisPort = 181,
  ttlanguage = 461,
  ttMenus = 462,
  ttScripts = 464,
  ttDialogs = 468,
  maxTooltipWidth = 465,
  language = 182,

  // ML
  mlLoggingLevel = 506,

  // macOS-Specific
  macHide = 466,
  prDecodeARM = 501,
  prDecodeM1 = 502,
  prDecodeIntel = 500,

  // GPU
  nnGPUSelect = 413,
  nnGrowth = 414,
  nn = 415,

  // Kept by the program, and not shown in the preferences panel
  manyFloatingWindows = 66,
  // The preferences of this group do have a stored value, unlike the numbers at the end of the
  // enum. FindPref answers for hidden preferences as well, so a null from it doesn't mean that a
  // preference is merely absent from the panel.
  trackerAppearanceFlags = 77,
  colorSetVersion = 271,
  titleBarCorrection = 334,
  menuBarCorrection = 335,
  xBorderCorrection = 336,
  yBorderCorrection = 337,
  terminalCommand = 512,
  askAboutRead1f = 296,
  askAboutUndoBranching = 387,
  askAboutLanguage = 463,
  nahimicNag = 477,
  showedUndoMessage = 293,
  reminders = 235,
  spinalWeight = 48,
  spinalDragTime = 49,
  spinalDoneTime = 50,
  spinalUpdateAll = 51,

  // Secure
  acceptRemoteConnections = 522,  ///< 0 none, 1 Python scripts and Lumessa, 2 AI clients too
  // The Secure numbers run from 522 to 530 without a hole, and IsSecurePref relies on it: it tests
  // only whether a number lies between acceptRemoteConnections and secureSignature. An ordinary
  // preference numbered inside that run would be treated as a permission, and a permission
  // numbered outside it would not be, unless the test is changed too.
  aiWriteTessel = 523,
  aiStartTessel = 524,
  aiWritePython = 525,
  aiStartPython = 526,
  aiWriteText = 527,
  // A permission whose signature doesn't verify reads as 0, so 0 has to remain the narrowest
  // choice, here the built-in scripts alone. Renumbering the choices so that 0 allowed more would
  // widen what an unverified setting permits.
  whatCanRunSystem = 528,  ///< 0 built-in scripts, 1 scripts not started by an AI, 2 all
  aiUseHttp = 529,
  // The highest number in use, from which kPrefCount follows as 531. A preference numbered 531 or
  // above needs kPrefCount raised with it, since valid numbers are those from 0 to kPrefCount - 1.
  // It is also the upper end of the range that IsSecurePref tests, so the signature itself counts
  // as secure.
  secureSignature = 530,

  // Lists
  colorList = 0,
  // The lists have numbers but no single value, and FindPref returns null for them. Colours and
  // folders are read entry by entry, through PrefColor and PrefFolder. Because colorList is 0, a
  // value-initialised Pref{} means the colour list and not Pref::none, which is -1.
  recentFiles = 8,
  folderList = 15,
  recentExporters = 33,
  recentScripts = 319,

  // Numbers without a stored value: they read as 0 and ignore writes
  none = -1,
  // These numbers stay listed so that they aren't given out again. Scripts exchange plain numbers,
  // so one that still sends 1 would otherwise change some unrelated new preference instead of
  // being ignored.
  frameRate = 1,
  interlace = 2,
  aspect = 3,
  horizontalPlayBar = 65,
  directShow = 80,
  // Fills the hole between nnMinAmplitude (407) and nnTileWidth (409), as the next name does
  // between nnSupvMinAmplitude (418) and nnSupvSearchFraction (420).
  nnUnusedShotSetting = 408,
  nnUnusedTrackerSetting = 419,
  fineLineWidth = 456,
};

/// One more than the highest preference number.
inline constexpr int kPrefCount = 531;

// Each constant is the enumerator itself under another name, so either spelling works in a
// comparison or as a case label. One switch can't hold both, though: PREF_AXES and Pref::axes are
// the same value, 4, and a repeated case doesn't compile.
inline constexpr Pref PREF_AXES = Pref::axes;
inline constexpr Pref PREF_PLATE = Pref::defaultPlateWidth;
inline constexpr Pref PREF_UNITS = Pref::units;
inline constexpr Pref PREF_MAYAXIS = Pref::mayaxis;
inline constexpr Pref PREF_DEFEXPORT = Pref::defaultExport;
inline constexpr Pref PREF_SAVE16 = Pref::save16;
inline constexpr Pref PREF_EXPOSE = Pref::expose;
inline constexpr Pref PREF_FULLSCN = Pref::startFS;
// Some constants share little with the enumerator they stand for: this one is first1,
// PREF_SWITCH2QUAD is switchSolve and PREF_TAFFY is trackerAppearanceFlags. Search for both
// spellings to find the uses of a preference.
inline constexpr Pref PREF_STARTFRM = Pref::first1;
inline constexpr Pref PREF_CONSTRAIN = Pref::constrain;
inline constexpr Pref PREF_TRAIL = Pref::trail;
inline constexpr Pref PREF_COMPRESS = Pref::compress;
inline constexpr Pref PREF_WRAPCURSOR = Pref::wrapcursor;
inline constexpr Pref PREF_NOMIDDLE = Pref::nomiddle;
inline constexpr Pref PREF_SHADOW_LEVEL = Pref::shadowLevel;
inline constexpr Pref PREF_SHADOW_RES = Pref::shadowRes;
inline constexpr Pref PREF_UNDO_LIMIT = Pref::undoLimit;
inline constexpr Pref PREF_CLIP_EXPNAME = Pref::clipExpName;
inline constexpr Pref PREF_TABLET_DELAY = Pref::tabletDelay;
inline constexpr Pref PREF_THREAD = Pref::threads;
inline constexpr Pref PREF_MAXIFRM = Pref::maxifrm;
// The unit that belongs to PREF_PLATE (5), and separate from PREF_UNITS (6).
inline constexpr Pref PREF_MMorIN = Pref::defaultPlateWidthUnits;
inline constexpr Pref PREF_THICKER = Pref::thicker;
inline constexpr Pref PREF_SWITCH2QUAD = Pref::switchSolve;
inline constexpr Pref PREF_PREFETCHENA = Pref::prefetchEna;
// This constant and the seven after it, down to PREF_PORBDIS, stand for the plain numbers 34 to
// 41, not for their rel partners.
inline constexpr Pref PREF_PNEAR = Pref::nearClip;
inline constexpr Pref PREF_PFAR = Pref::farClip;
inline constexpr Pref PREF_PTRKSIZ = Pref::trksiz;
inline constexpr Pref PREF_PKEYSIZ = Pref::keysiz;
inline constexpr Pref PREF_PCAMSIZ = Pref::camsiz;
inline constexpr Pref PREF_POBJSIZ = Pref::objsiz;
inline constexpr Pref PREF_PLITSIZ = Pref::litsiz;
inline constexpr Pref PREF_PORBDIS = Pref::orbdis;
inline constexpr Pref PREF_BIGVTXSIZ = Pref::bigVertexSize;
inline constexpr Pref PREF_SNDAFTER = Pref::sndafter;
inline constexpr Pref PREF_DONESOUND = Pref::doneSound;
inline constexpr Pref PREF_STICKYSHADO = Pref::shadowena;
inline constexpr Pref PREF_SAFECNT = Pref::safecnt;
inline constexpr Pref PREF_CLICKON = Pref::clickon;
inline constexpr Pref PREF_KILL_MENU_GHOST = Pref::menughost;
inline constexpr Pref PREF_WIDETRKVU = Pref::widetrkvu;
inline constexpr Pref PREF_FTUNE_AUTO = Pref::ft_auto;
inline constexpr Pref PREF_FTUNE_KSPACE = Pref::ft_kspace;
inline constexpr Pref PREF_FTUNE_TSIZE = Pref::ft_size;
inline constexpr Pref PREF_FTUNE_TASP = Pref::ft_aspect;
inline constexpr Pref PREF_FTUNE_USRCH = Pref::ft_usearch;
inline constexpr Pref PREF_FTUNE_VSRCH = Pref::ft_vsearch;
inline constexpr Pref PREF_WIFL = Pref::writeIFL;
inline constexpr Pref PREF_MATCHFNO = Pref::matchFNO;
inline constexpr Pref PREF_OGLCAM = Pref::oglcam;
inline constexpr Pref PREF_AAGRED = Pref::aagred;
inline constexpr Pref PREF_STEREOMODE = Pref::perStereoMode;
inline constexpr Pref PREF_INTEROCULAR = Pref::perInterocular;
inline constexpr Pref PREF_VERGEDIST = Pref::perVergence;
inline constexpr Pref PREF_READ1F = Pref::read1f;
inline constexpr Pref PREF_NUDGE = Pref::nudge;
inline constexpr Pref PREF_SHOWSOLID = Pref::showSolid;
inline constexpr Pref PREF_AUTOGEN = Pref::autogen;
inline constexpr Pref PREF_AUTOSMOOTH = Pref::autosmooth;
inline constexpr Pref PREF_GROUPCOLOR = Pref::groupColor;
inline constexpr Pref PREF_SHOWTRAILS = Pref::showtrails;
inline constexpr Pref PREF_STAYALIVE = Pref::stayalive;
inline constexpr Pref PREF_HORIZON = Pref::horizon;
inline constexpr Pref PREF_AUTOPLACE = Pref::autoplace;
inline constexpr Pref PREF_SRCHSOLVED = Pref::srchSolved;
inline constexpr Pref PREF_AUTOSAVE = Pref::autosave;
inline constexpr Pref PREF_OGLVPT = Pref::oglvpt;
inline constexpr Pref PREF_COLOR = Pref::colorList;
// The list of files itself, 8, and not mrucount (87). PREF_MRUEXP likewise is the list
// recentExporters (33) and not mruexpcount (88).
inline constexpr Pref PREF_MRU = Pref::recentFiles;
inline constexpr Pref PREF_FOLDER = Pref::folderList;
inline constexpr Pref PREF_MRUEXP = Pref::recentExporters;
inline constexpr Pref PREF_MANYFLOAT = Pref::manyFloatingWindows;
inline constexpr Pref PREF_TAFFY = Pref::trackerAppearanceFlags;
inline constexpr Pref PREF_SPINAL_WEIGHT = Pref::spinalWeight;
inline constexpr Pref PREF_SPINAL_DRAG = Pref::spinalDragTime;
inline constexpr Pref PREF_SPINAL_DONE = Pref::spinalDoneTime;
inline constexpr Pref PREF_SPINAL_UPDALL = Pref::spinalUpdateAll;
// This constant and the next four, down to PREF_DSHOW, stand for numbers without a stored value.
// Reading them gives 0 whatever was written before, so a caller that divides by the frame rate
// can't take it from here.
inline constexpr Pref PREF_RATE = Pref::frameRate;
inline constexpr Pref PREF_INTLC = Pref::interlace;
inline constexpr Pref PREF_ASPECT = Pref::aspect;
inline constexpr Pref PREF_HORIPLAY = Pref::horizontalPlayBar;
inline constexpr Pref PREF_DSHOW = Pref::directShow;
inline constexpr Pref PREF_PERMANIPSZ = Pref::manipulatorSize;
inline constexpr Pref PREF_PERMANIPWID = Pref::manipulatorLineWidth;
inline constexpr Pref PREF_PYTHONEXEC = Pref::pythonExec;
inline constexpr Pref PREF_TTTAUTOSET = Pref::askAboutLanguage;
inline constexpr Pref PREF_TTTDODIALOG = Pref::ttDialogs;
inline constexpr Pref PREF_TTTDOMENUS = Pref::ttMenus;
inline constexpr Pref PREF_TTTDOSCRIPT = Pref::ttScripts;
// Stands for ttlanguage (461); the preference called language (182) is another one.
inline constexpr Pref PREF_TTTLANGUAGE = Pref::ttlanguage;

/// The entries of the folder list.
enum PrefFolderIndex : int {
  // The entries count up from 0 and serve as positions: FolderPrefNames in pref_table.h lists its
  // names in this same order. An entry inserted in the middle shifts all later ones, so that each
  // would take its neighbour's name, and a path kept by position would change its meaning.
  PREF_FOLDER_BATCHIN,
  PREF_FOLDER_BATCHOUT,
  PREF_FOLDER_IMAGE,
  PREF_FOLDER_SCENE,
  PREF_FOLDER_IMPORT,
  PREF_FOLDER_EXPORT,
  PREF_FOLDER_PREVIEW,
  PREF_FOLDER_SCRIPT,
  PREF_FOLDER_PHASELIB,
  PREF_FOLDER_DISKCACHE,
  PREF_FOLDER_MESHDDAREA,
  // Position 11, labelled as obsolete in FolderPrefNames. It keeps its place because removing it
  // would move PREF_FOLDER_PREPSETLIB from 12 to 11 and the entries after it likewise.
  PREF_FOLDER_ANNSTORE,
  PREF_FOLDER_PREPSETLIB,
  PREF_FOLDER_MASKML,
  PREF_FOLDER_MULTIEXPORT,
  PREF_FOLDER_PROJECTS,
  // Not a folder but the number of them, 16, as the last entry is 15. It follows by itself when an
  // entry is added just above it. FolderPrefNames takes its size from it, so a new entry without a
  // name there compiles and leaves a null pointer as the last name.
  PREF_FOLDER_COUNT,
};

/// The choices of Pref::threads.
enum ThreadPref : int {
  // Being 0, this is the one choice that reads as false when the preference is tested as a bool.
  // All the others, THREAD_PREF_SINGLE included, read as true, so compare with the named value to
  // tell them apart.
  THREAD_PREF_DISABLE,
  THREAD_PREF_ENABLE,
  THREAD_PREF_SINGLE,
  THREAD_PREF_HALF,
  // The values run from 0 to 4 by position, so a new choice belongs after this one. Placed
  // earlier, it would change what an already stored number means: a stored 3 is THREAD_PREF_HALF
  // only as long as three entries come before it.
  THREAD_PREF_MORE
};
