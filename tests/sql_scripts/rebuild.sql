-- The rebuild of the journal's day rows and of the history: each table is
-- copied into its scratch copy, made anew, and copied back, keeping only
-- rows inside the ranges below, 500 rows to a commit.

-- Day
DROP TABLE IF EXISTS "day2";
CREATE TABLE IF NOT EXISTS "day2"
(
   "Date" DATE,
   "TotSale" MONEY DEFAULT '0',
   "TotDollarIn" MONEY DEFAULT '0',
   "Prepaid" MONEY DEFAULT '0',
   "PayToBal" MONEY DEFAULT '0',
   "Credit" MONEY DEFAULT '0',
   "Disc" MONEY DEFAULT '0',
   "TailorSale" MONEY DEFAULT '0',
   "TailorCashin" MONEY DEFAULT '0',
   "TaylorCntr" INTEGER DEFAULT '0',
   "ReinstInv" INTEGER DEFAULT '0',
   "ChgInv" INTEGER DEFAULT '0',
   "CupDisc" MONEY DEFAULT '0',
   "Tax1" MONEY DEFAULT '0',
   "Tax2" MONEY DEFAULT '0',
   "Tax3" MONEY DEFAULT '0',
   "Filler" CHARACTER(15) DEFAULT '0',
   "LineUpch" MONEY DEFAULT '0',
   "LineDownc" MONEY DEFAULT '0',
   "CreditCard" MONEY DEFAULT '0',
   "ATM" MONEY DEFAULT '0',
   "Cash" MONEY DEFAULT '0',
   "NonCashCrd" MONEY DEFAULT '0',
   "ItemQty" INTEGER DEFAULT '0',
   "Cntrout" INTEGER DEFAULT '0',
   "Cliin" INTEGER DEFAULT '0',
   "CliOut" INTEGER DEFAULT '0',
   "NewCli" INTEGER DEFAULT '0',
   "Other" MONEY DEFAULT '0',
   "Wsid1" INTEGER DEFAULT '0',
   "Wsid2" INTEGER DEFAULT '0',
   "Wsid3" INTEGER DEFAULT '0',
   "Wsid4" INTEGER DEFAULT '0',
   "Wsid5" INTEGER DEFAULT '0',
   "Wsid6" INTEGER DEFAULT '0',
   "Wsid7" INTEGER DEFAULT '0',
   "RuteSale" MONEY DEFAULT '0',
   "CashOut" MONEY DEFAULT '0',
PRIMARY KEY ("Date") COMPRESS FULL
LOCALE "English (USA)"
);
insert into day2
select * from day
where  day.date > '01-01-01'  and  day.date < '2099-01-01'
commit interval 500 ;
DROP TABLE IF EXISTS "day";
CREATE TABLE IF NOT EXISTS "day"
(
   "Date" DATE,
   "TotSale" MONEY DEFAULT '0',
   "TotDollarIn" MONEY DEFAULT '0',
   "Prepaid" MONEY DEFAULT '0',
   "PayToBal" MONEY DEFAULT '0',
   "Credit" MONEY DEFAULT '0',
   "Disc" MONEY DEFAULT '0',
   "TailorSale" MONEY DEFAULT '0',
   "TailorCashin" MONEY DEFAULT '0',
   "TaylorCntr" INTEGER DEFAULT '0',
   "ReinstInv" INTEGER DEFAULT '0',
   "ChgInv" INTEGER DEFAULT '0',
   "CupDisc" MONEY DEFAULT '0',
   "Tax1" MONEY DEFAULT '0',
   "Tax2" MONEY DEFAULT '0',
   "Tax3" MONEY DEFAULT '0',
   "Filler" CHARACTER(15) DEFAULT '0',
   "LineUpch" MONEY DEFAULT '0',
   "LineDownc" MONEY DEFAULT '0',
   "CreditCard" MONEY DEFAULT '0',
   "ATM" MONEY DEFAULT '0',
   "Cash" MONEY DEFAULT '0',
   "NonCashCrd" MONEY DEFAULT '0',
   "ItemQty" INTEGER DEFAULT '0',
   "Cntrout" INTEGER DEFAULT '0',
   "Cliin" INTEGER DEFAULT '0',
   "CliOut" INTEGER DEFAULT '0',
   "NewCli" INTEGER DEFAULT '0',
   "Other" MONEY DEFAULT '0',
   "Wsid1" INTEGER DEFAULT '0',
   "Wsid2" INTEGER DEFAULT '0',
   "Wsid3" INTEGER DEFAULT '0',
   "Wsid4" INTEGER DEFAULT '0',
   "Wsid5" INTEGER DEFAULT '0',
   "Wsid6" INTEGER DEFAULT '0',
   "Wsid7" INTEGER DEFAULT '0',
   "RuteSale" MONEY DEFAULT '0',
   "CashOut" MONEY DEFAULT '0',
PRIMARY KEY ("Date") COMPRESS FULL
LOCALE "English (USA)"
);
insert into day
select * from day2
where date>'1901-01-01'
commit interval 500 ;
select "Date", TotSale, Tax1 from day;

-- History
DROP TABLE IF EXISTS "Hist2";
CREATE TABLE IF NOT EXISTS "Hist2"
(
   "Num" integer,
   "Pat" INTEGER,
   "Pat2" INTEGER DEFAULT '0',
   "PatName" CHARACTER(30),
   "Date" DATE,
   "Ddate" DATE,
   "Oper" CHARACTER(2),
   "Wsid" SMALLINT,
   "Shift" SMALLINT,
   "DateP" DATE,
   "WhoP" INTEGER,
   "WhoP2" SMALLINT,
   "Post" BOOLEAN,
   "Tailor" BOOLEAN,
   "Color" SMALLINT,
   "Total" MONEY DEFAULT '0',
   "TotalHL" MONEY DEFAULT '0',
   "Tax2" MONEY DEFAULT '0',
   "Deposit" MONEY DEFAULT '0',
   "Tax1" MONEY DEFAULT '0',
   "TimeIn" TIME,
   "Timeout" TIME,
   "Cat" CHARACTER(2),
   "Route" CHARACTER(4),
   "Conv" CHARACTER(32),
   "Toti" INTEGER DEFAULT '0',
   "Toti2" INTEGER DEFAULT '0',
   "TotTailor" INTEGER,
   "Credit" INTEGER,
   "Selected" CHARACTER(3),
   "TailorDollar" MONEY DEFAULT '0',
PRIMARY KEY ("Num") COMPRESS FULL
LOCALE "English (USA)"
);
CREATE NOCASE INDEX "Patk" ON "Hist2" ("Pat","Pat2") COMPRESS FULL;
CREATE NOCASE INDEX "Datek" ON "Hist2" ("Date") COMPRESS FULL;
insert into Hist2
select * from hist
where hist.toti >=0 and hist.toti <=99999
order by num
commit interval 500 ;
DROP TABLE IF EXISTS "Hist";
CREATE TABLE IF NOT EXISTS "Hist"
(
   "Num" INTEGER,
   "Pat" INTEGER,
   "Pat2" INTEGER DEFAULT '0',
   "PatName" CHARACTER(30),
   "Date" DATE,
   "Ddate" DATE,
   "Oper" CHARACTER(2),
   "Wsid" SMALLINT,
   "Shift" SMALLINT,
   "DateP" DATE,
   "WhoP" INTEGER,
   "WhoP2" SMALLINT,
   "Post" BOOLEAN,
   "Tailor" BOOLEAN,
   "Color" SMALLINT,
   "Total" MONEY DEFAULT '0',
   "TotalHL" MONEY DEFAULT '0',
   "Tax2" MONEY DEFAULT '0',
   "Deposit" MONEY DEFAULT '0',
   "Tax1" MONEY DEFAULT '0',
   "TimeIn" TIME,
   "Timeout" TIME,
   "Cat" CHARACTER(2),
   "Route" CHARACTER(4),
   "Conv" CHARACTER(32),
   "Toti" INTEGER DEFAULT '0',
   "Toti2" INTEGER DEFAULT '0',
   "TotTailor" INTEGER,
   "Credit" INTEGER,
   "Selected" CHARACTER(3),
   "TailorDollar" MONEY DEFAULT '0',
PRIMARY KEY ("Num") COMPRESS FULL
LOCALE "English (USA)"
);
CREATE NOCASE INDEX "Patk" ON "Hist" ("Pat","Pat2") COMPRESS FULL;
CREATE NOCASE INDEX "Datek" ON "Hist" ("Date") COMPRESS FULL;
insert into Hist
select * from Hist2
where num >1
commit interval 500 ;
select Num, Pat, PatName, Toti, TailorDollar from hist;
