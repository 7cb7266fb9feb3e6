-- The delivered database. Date-times are day numbers counted from 1899-12-30 (REAL);
-- text compares without regard to case. Keys are indexed, not enforced: the delivered
-- database never enforced them, so a student's file may repeat a key, and the client
-- deletes before it inserts.
-- The cycles find the newest dates, the unread items and the rows still to send through
-- indexes, so that their cost does not grow with a student's years of data. These indexes
-- are partial (dates that are set, rows in that state): a statement that does not name
-- their condition keeps the plan, and so the row order, it had without them. An index
-- added here also goes into UpdateSql, which the next update package carries to the
-- students' databases.

CREATE TABLE SysParams (
  ParamKey TEXT COLLATE NOCASE,
  ParamValue TEXT COLLATE NOCASE
);
CREATE INDEX IX_SysParams_Key ON SysParams (ParamKey);

CREATE TABLE TypeTable (
  Type INTEGER,
  ID INTEGER,
  Name TEXT COLLATE NOCASE,
  isShow INTEGER
);
CREATE INDEX IX_TypeTable_TypeID ON TypeTable (Type, ID);

CREATE TABLE AbilityRelation (
  AbilityIndex INTEGER,
  Subject INTEGER,
  AbilityID INTEGER,
  AbilityName TEXT COLLATE NOCASE
);
CREATE INDEX IX_AbilityRelation_Key ON AbilityRelation (AbilityIndex, Subject);

CREATE TABLE CoursewareVersions (
  Grade INTEGER,
  Subject INTEGER,
  VersionValue INTEGER,
  versions TEXT COLLATE NOCASE,
  VersionName TEXT COLLATE NOCASE,
  Press TEXT COLLATE NOCASE
);
CREATE INDEX IX_CoursewareVersions_Key ON CoursewareVersions (Grade, Subject, VersionValue);

CREATE TABLE AreaCity (
  AreaId INTEGER,
  AreaName TEXT COLLATE NOCASE,
  ParentId INTEGER
);
CREATE INDEX IX_AreaCity_Parent ON AreaCity (ParentId);

CREATE TABLE UserCoursewares (
  UserId TEXT COLLATE NOCASE,
  Grade INTEGER,
  Subject INTEGER,
  Version INTEGER,
  IsValid INTEGER
);
CREATE INDEX IX_UserCoursewares_Key ON UserCoursewares (UserId, Subject);

CREATE TABLE UserInfo (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserId TEXT COLLATE NOCASE,
  Password TEXT COLLATE NOCASE,
  RememberPassword INTEGER,
  ExpToAdd INTEGER,
  LastLogonDate REAL,
  RetId INTEGER,
  UserRole INTEGER,
  UserName TEXT COLLATE NOCASE,
  UserFace TEXT COLLATE NOCASE,
  Token TEXT COLLATE NOCASE,
  SchoolId INTEGER,
  School TEXT COLLATE NOCASE,
  ClassId INTEGER,
  Sex INTEGER,
  BirthDate REAL,
  PersonalId TEXT COLLATE NOCASE,
  province TEXT COLLATE NOCASE,
  City TEXT COLLATE NOCASE,
  CellPhoneNumber TEXT COLLATE NOCASE,
  phonenumber TEXT COLLATE NOCASE,
  Email TEXT COLLATE NOCASE,
  Address TEXT COLLATE NOCASE,
  ImgFtpFileName TEXT COLLATE NOCASE,
  photoName TEXT COLLATE NOCASE,
  ImgUpdatetime REAL,
  defaultPhotoName TEXT COLLATE NOCASE
);
CREATE INDEX IX_UserInfo_UserId ON UserInfo (UserId);

CREATE TABLE CswFiles (
  PKId INTEGER PRIMARY KEY AUTOINCREMENT,
  UserId TEXT COLLATE NOCASE,
  FileId TEXT COLLATE NOCASE,
  FileDate REAL,
  Grade INTEGER,
  Subject INTEGER,
  ColumnType INTEGER,
  CourceID TEXT COLLATE NOCASE,
  Version INTEGER,
  Title TEXT COLLATE NOCASE,
  FileSize INTEGER,
  DownLoadTime REAL,
  FileName TEXT COLLATE NOCASE,
  LocalFileName TEXT COLLATE NOCASE,
  FTPDownDate REAL,
  PublishDate REAL,
  ReplaceDate REAL,
  cswFileVersion INTEGER,
  CStatus INTEGER,
  CommitTimes INTEGER,
  VisitTimes INTEGER,
  LastVisitTime REAL
);
CREATE INDEX IX_CswFiles_UserFile ON CswFiles (UserId, FileId);
CREATE INDEX IX_CswFiles_UserDown ON CswFiles (UserId, FTPDownDate) WHERE FTPDownDate IS NOT NULL;
CREATE INDEX IX_CswFiles_UserPublish ON CswFiles (UserId, PublishDate) WHERE PublishDate IS NOT NULL;

CREATE TABLE Papers (
  UserId TEXT COLLATE NOCASE,
  EP_Code INTEGER,
  EP_FingerKey TEXT COLLATE NOCASE,
  FileID TEXT COLLATE NOCASE,
  Subject INTEGER,
  Grade INTEGER,
  ColumnType INTEGER,
  EP_Title TEXT COLLATE NOCASE,
  EP_Count INTEGER,
  EP_FileSize INTEGER,
  EP_FTPFileName TEXT COLLATE NOCASE,
  EP_FTPFileLocal TEXT COLLATE NOCASE,
  LocalFileName TEXT COLLATE NOCASE,
  EP_ExamTime INTEGER,
  EP_TotalPoints INTEGER,
  PublishDate REAL,
  FtpDownDate REAL,
  CStatus INTEGER
);
CREATE INDEX IX_Papers_UserCode ON Papers (UserId, EP_Code);
CREATE INDEX IX_Papers_FileID ON Papers (FileID);
CREATE INDEX IX_Papers_UserDown ON Papers (UserId, FtpDownDate) WHERE FtpDownDate IS NOT NULL;
CREATE INDEX IX_Papers_UserPublish ON Papers (UserId, PublishDate) WHERE PublishDate IS NOT NULL;

CREATE TABLE PaperQuestion (
  EP_Code INTEGER,
  EQ_Code INTEGER,
  Epeq_Serial INTEGER,
  Epeq_Point INTEGER,
  EQ_FtpPath TEXT COLLATE NOCASE,
  EQ_FtpFileName TEXT COLLATE NOCASE,
  LocalFileName TEXT COLLATE NOCASE
);
CREATE INDEX IX_PaperQuestion_Code ON PaperQuestion (EP_Code);

CREATE TABLE Homework (
  UserId TEXT COLLATE NOCASE,
  PKID INTEGER,
  Subject INTEGER,
  Title TEXT COLLATE NOCASE,
  Content TEXT COLLATE NOCASE,
  PublishMan TEXT COLLATE NOCASE,
  PublishDate REAL,
  FtpDownDate REAL,
  FileName TEXT COLLATE NOCASE,
  ColumnType INTEGER,
  CStatus INTEGER
);
CREATE INDEX IX_Homework_UserPKID ON Homework (UserId, PKID);
CREATE INDEX IX_Homework_UserDown ON Homework (UserId, FtpDownDate) WHERE FtpDownDate IS NOT NULL;
CREATE INDEX IX_Homework_UserPublish ON Homework (UserId, PublishDate) WHERE PublishDate IS NOT NULL;

CREATE TABLE Questions (
  UserId TEXT COLLATE NOCASE,
  Subject1 INTEGER,
  TeacherName TEXT COLLATE NOCASE,
  Ask TEXT COLLATE NOCASE,
  AskDate REAL,
  quesStatus INTEGER,
  QuestionType INTEGER,
  AskAttach TEXT COLLATE NOCASE,
  AnswerDate REAL,
  Answer TEXT COLLATE NOCASE,
  ReplyAttach TEXT COLLATE NOCASE,
  IsUploaded INTEGER
);
CREATE INDEX IX_Questions_UserAsk ON Questions (UserId, AskDate);
CREATE INDEX IX_Questions_UserAnswer ON Questions (UserId, AnswerDate) WHERE AnswerDate IS NOT NULL;
CREATE INDEX IX_Questions_Unsent ON Questions (UserId, AskDate) WHERE quesStatus<1;
CREATE INDEX IX_Questions_Unread ON Questions (UserId) WHERE quesStatus=2;

CREATE TABLE RecommandReading (
  UserId TEXT COLLATE NOCASE,
  PKID INTEGER,
  Title TEXT COLLATE NOCASE,
  Content TEXT COLLATE NOCASE,
  PublishMan TEXT COLLATE NOCASE,
  FtpDownDate REAL,
  PublishDate REAL,
  AttachFile TEXT COLLATE NOCASE,
  readStatus INTEGER,
  LocalFileName TEXT COLLATE NOCASE
);
CREATE INDEX IX_RecommandReading_UserPKID ON RecommandReading (UserId, PKID);
CREATE INDEX IX_RecommandReading_UserDown ON RecommandReading (UserId, FtpDownDate) WHERE FtpDownDate IS NOT NULL;
CREATE INDEX IX_RecommandReading_UserPublish ON RecommandReading (UserId, PublishDate) WHERE PublishDate IS NOT NULL;

CREATE TABLE ClassNotice (
  UserId TEXT COLLATE NOCASE,
  PKID INTEGER,
  Title TEXT COLLATE NOCASE,
  Content TEXT COLLATE NOCASE,
  PublishMan TEXT COLLATE NOCASE,
  PublishDate REAL,
  FtpDownDate REAL,
  readStatus INTEGER
);
CREATE INDEX IX_ClassNotice_UserPKID ON ClassNotice (UserId, PKID);
CREATE INDEX IX_ClassNotice_UserDown ON ClassNotice (UserId, FtpDownDate) WHERE FtpDownDate IS NOT NULL;
CREATE INDEX IX_ClassNotice_UserPublish ON ClassNotice (UserId, PublishDate) WHERE PublishDate IS NOT NULL;

CREATE TABLE TestResult (
  PKID TEXT COLLATE NOCASE,
  UserId TEXT COLLATE NOCASE,
  FileId TEXT COLLATE NOCASE,
  Grade INTEGER,
  Subject INTEGER,
  Version INTEGER,
  Title TEXT COLLATE NOCASE,
  ColumnType INTEGER,
  CostTime REAL,
  FileName TEXT COLLATE NOCASE,
  Scores REAL,
  ZGScores REAL,
  KGScores REAL,
  Point REAL,
  TestTime REAL,
  AnswerFileName TEXT COLLATE NOCASE,
  IsUploaded INTEGER,
  TestType INTEGER
);
CREATE INDEX IX_TestResult_PKID ON TestResult (PKID);
CREATE INDEX IX_TestResult_User ON TestResult (UserId, IsUploaded);
CREATE INDEX IX_TestResult_Pending ON TestResult (IsUploaded) WHERE IsUploaded<>1;
CREATE INDEX IX_TestResult_UserPending ON TestResult (UserId, TestType) WHERE IsUploaded<>1;

CREATE TABLE TestDetail (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserID TEXT COLLATE NOCASE,
  TestResultID TEXT COLLATE NOCASE,
  QestionID INTEGER,
  ParentQestionID INTEGER,
  Ability INTEGER,
  Difficulty INTEGER,
  Important INTEGER,
  Point REAL,
  Score REAL,
  QestionType TEXT COLLATE NOCASE,
  Zkg TEXT COLLATE NOCASE,
  IsUploaded INTEGER,
  UserAnswer TEXT COLLATE NOCASE,
  TestAnswer TEXT COLLATE NOCASE
);
CREATE INDEX IX_TestDetail_Result ON TestDetail (TestResultID);
CREATE INDEX IX_TestDetail_Pending ON TestDetail (UserID) WHERE IsUploaded<>1;

CREATE TABLE TestTrack (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserID TEXT COLLATE NOCASE,
  TestID TEXT COLLATE NOCASE,
  TestID2 TEXT COLLATE NOCASE,
  IsUploaded INTEGER
);
CREATE INDEX IX_TestTrack_TestID ON TestTrack (TestID);

CREATE TABLE KnowledgeToUpload (
  UserId TEXT COLLATE NOCASE,
  KnowledgeId INTEGER,
  Subject INTEGER,
  Title TEXT COLLATE NOCASE,
  TestCount INTEGER,
  CorrectCount INTEGER,
  IsUploaded INTEGER,
  ErrorCount INTEGER
);
CREATE INDEX IX_KnowledgeToUpload_Key ON KnowledgeToUpload (UserId, Subject, KnowledgeId);

CREATE TABLE AbilityToUpload (
  UserId TEXT COLLATE NOCASE,
  Subject INTEGER,
  AbilityIndex INTEGER,
  AbilityName TEXT COLLATE NOCASE,
  TestCount INTEGER,
  CorrectCount INTEGER,
  IsUploaded INTEGER
);
CREATE INDEX IX_AbilityToUpload_Key ON AbilityToUpload (UserId, Subject, AbilityIndex);

CREATE TABLE WeekErrorQes (
  UserID TEXT COLLATE NOCASE,
  Subject INTEGER,
  ErrorFileName TEXT COLLATE NOCASE,
  UpdateTime REAL
);
CREATE INDEX IX_WeekErrorQes_Key ON WeekErrorQes (UserID, Subject);

CREATE TABLE DownloadLog (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserId TEXT COLLATE NOCASE,
  BeginTime REAL,
  EndTime REAL,
  KejianNum INTEGER,
  HomeworkNum INTEGER,
  PaperNum INTEGER,
  RecommandReadNum INTEGER,
  ClassNoticeNum INTEGER,
  TeacherReplyNum INTEGER
);
CREATE INDEX IX_DownloadLog_User ON DownloadLog (UserId);
