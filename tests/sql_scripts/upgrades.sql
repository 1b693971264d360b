-- The start-up upgrades of old data folders: the journal and the clients
-- as the old rebuild scripts made them, then the columns the program adds,
-- and the mail tables widened.

DROP TABLE IF EXISTS "Trans";
CREATE TABLE IF NOT EXISTS "Trans"
(
   "Date" DATE,
   "RecNum" AUTOINC,
   "InvNum" INTEGER,
   "Pay" MONEY DEFAULT '0',
   "Disc" MONEY DEFAULT '0',
   "Credit" MONEY DEFAULT '0',
   "Oper" CHARACTER(2) DEFAULT '0',
   "Pat" INTEGER,
   "Pat2" INTEGER DEFAULT '0',
   "Time" TIME,
   "Wsid" SMALLINT,
   "Shift" SMALLINT,
   "Discl" SMALLINT,
   "Tax1" MONEY DEFAULT '0',
   "Tax2" MONEY DEFAULT '0',
   "Cash" MONEY DEFAULT '0',
   "Card" MONEY DEFAULT '0',
   "CardType" SMALLINT DEFAULT '0',
   "Type" CHARACTER(2),
PRIMARY KEY ("Date","RecNum","InvNum") COMPRESS FULL
LOCALE CODE 1033
USER MAJOR VERSION 1
);
INSERT INTO Trans ("Date", InvNum, Pay, Pat, "Type") VALUES ('2024-02-01', 5, 7.5, 100, 'P');

alter table Trans 
add Route char(10);

select * from trans;

DROP TABLE IF EXISTS "pat";
CREATE TABLE IF NOT EXISTS "pat"
(
   "Num" INTEGER,
   "Num2" INTEGER DEFAULT '0',
   "LastNames" CHARACTER(20),
   "FirstName" CHARACTER(10),
   "Telephone" CHARACTER(13),
   "Telephone2" CHARACTER(14),
   "Addr1" CHARACTER(30),
   "Addr2" CHARACTER(30),
   "DollarToDate" MONEY,
   "DateStart" DATE,
   "LastTrans" DATE,
   "Id1" CHARACTER(20),
   "Id2" CHARACTER(20),
   "Statement" CHARACTER(1),
   "Class" CHARACTER(3),
   "PTable" CHARACTER(3),
   "CreditStatus" CHARACTER(1),
   "Box" CHARACTER(1),
   "ActivityCount" INTEGER,
   "StarchCode" CHARACTER(1),
   "SalesAmount" MONEY,
   "VoidActivity" INTEGER,
   "VoidAmount" MONEY,
   "CuponAmount" MONEY,
   "DiscountAmount" MONEY,
   "DiscountGroup" SMALLINT,
   "NonTaxable" BOOLEAN,
   "Rute" CHARACTER(5),
   "Passports" INTEGER,
   "DollarQuarter" MONEY,
   "Message1" CHARACTER(80),
   "Message2" CHARACTER(80),
   "PredefMess" INTEGER,
   "Balance" MONEY,
   "Multiple" BOOLEAN DEFAULT 'False',
   "DiscountPerc" FLOAT,
   "Comments" BLOB,
PRIMARY KEY ("Num","Num2") COMPRESS FULL
LOCALE "English (USA)"
);

CREATE NOCASE INDEX "LastNK" ON "pat" ("LastNames","FirstName") COMPRESS FULL;
CREATE NOCASE INDEX "Pat2K" ON "pat" ("Num","Num2") COMPRESS FULL;
INSERT INTO pat (Num, LastNames, FirstName) VALUES (7, 'ORTIZ', 'JOSE');

alter table Pat 
add CredLimit Money Default 0;

select Num, CredLimit from Pat order by Num;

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
INSERT INTO EmailConf (Subject, Host, "From", UserName, Password, FillerN) VALUES ('s', 'mail', 'shop', 'user', 'pw', 25);

Alter Table Emailconf 
Redefine From CHAR(50);
Alter Table Emailconf
Redefine  UserName CHAR(50);
Alter Table Emailconf
Redefine password  CHAR(20);

UPDATE EmailConf SET UserName = 'a user name that is much longer than ten characters', Password = '1234567890123456';
SELECT "From", UserName, Password, FillerN FROM EmailConf;

Alter table emailCli
redefine email char(50)  ;
Alter table emailCli
redefine flag1 char(50)  ;

UPDATE EmailCli SET Email = '1111111111222222222233333333334444444444' WHERE Num = 100;
SELECT Num, Email, LENGTH(Email) AS Width FROM EmailCli ORDER BY Num;
