-- The creation scripts as held write defaults as double-quoted texts,
-- which the dialect reads as names.
DROP TABLE IF EXISTS "Tag";
CREATE TABLE IF NOT EXISTS "Tag"
(
   "RecNum" AUTOINC,
   "InvNum" INTEGER,
   "TagNum" INTEGER DEFAULT "0",
   "Color" CHARACTER(1) CHARCASE UPPER,
   "NumP" INTEGER,
   "Date" DATE,
PRIMARY KEY ("RecNum") COMPRESS NONE
LOCALE "ANSI Standard"
USER MAJOR VERSION 1
);
select InvNum from "Tag";
