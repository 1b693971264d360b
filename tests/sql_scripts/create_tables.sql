/* SQL-92 Table Creation Script with KDB Extensions */

-- The fresh-data script of the rebuild form (conveyor and tags), the data
-- module's department table and the client form's mail tables, with the
-- locale clause the engine takes (LOCALE instead of LANGUAGE ... SORT).

DROP TABLE IF EXISTS "Department";
CREATE TABLE IF NOT EXISTS "Department"
(
   "Num" SMALLINT,
   "Name" CHARACTER(15),
   "Pieces" SMALLINT,
PRIMARY KEY ("Num") COMPRESS NONE
LOCALE "ANSI Standard"
USER MAJOR VERSION 1
);

DROP TABLE IF EXISTS "EmailCli";
CREATE TABLE IF NOT EXISTS "EmailCli"
(
   "Num" INTEGER,
   "Num2" INTEGER,
   "Email" CHARACTER(30),
   "Flag1" CHARACTER(1),
   "Flag2" CHARACTER(1),
   "FlagN" INTEGER,
PRIMARY KEY ("Num","Num2") COMPRESS NONE
LOCALE "ANSI Standard"
USER MAJOR VERSION 1
);

DROP TABLE IF EXISTS "EmailConf";
CREATE TABLE IF NOT EXISTS "EmailConf"
(
   "Subject" CHARACTER(10),
   "Host" CHARACTER(10),
   "From" CHARACTER(10),
   "UserName" CHARACTER(10),
   "Password" CHARACTER(10),
   "Filler1" CHARACTER(10),
   "Filler2" CHARACTER(10),
   "FillerN" INTEGER
LOCALE "ANSI Standard"
USER MAJOR VERSION 1
);


DROP TABLE IF EXISTS "Conv";
CREATE TABLE IF NOT EXISTS "Conv"
(
   "Num" CHARACTER(5),
   "InvNum" INTEGER,
   "Date" DATE,
PRIMARY KEY ("Num") COMPRESS FULL
LOCALE "English (USA)"
USER MAJOR VERSION 1
);

CREATE NOCASE INDEX "InvNumK" ON "Conv" ("InvNum") COMPRESS FULL;

DROP TABLE IF EXISTS "Tag";
CREATE TABLE IF NOT EXISTS "Tag"
(
   "RecNum" AUTOINC,
   "InvNum" INTEGER,
   "TagNum" INTEGER DEFAULT '0',
   "Color" CHARACTER(1) CHARCASE UPPER,
   "NumP" INTEGER,
   "Date" DATE,
PRIMARY KEY ("RecNum") COMPRESS NONE
LOCALE "English (USA)"
USER MAJOR VERSION 1
);

CREATE INDEX "InvNum" ON "Tag" ("InvNum");
CREATE INDEX "TagNum" ON "Tag" ("TagNum");


INSERT INTO "Tag" ("InvNum", "Color", "NumP", "Date") VALUES (1001, 'r', 2, '2024-01-02');
INSERT INTO "Conv" ("Num", "InvNum", "Date") VALUES ('A1', 1001, '2024-01-02');
SELECT * FROM "Tag";
SELECT * FROM "Conv";
SELECT COUNT(*) AS Rows FROM "Department";
SELECT COUNT(*) AS Rows FROM "EmailCli";
SELECT COUNT(*) AS Rows FROM "EmailConf";
