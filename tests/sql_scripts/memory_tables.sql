-- Tables of the in-memory database: the ticket summary's copy of a
-- ticket's lines and the pressed pieces per employee and day.

CREATE TABLE "memory\invlmem2"
(
   "RecNum" AUTOINC,
   "Num" INTEGER,
   "Numi" INTEGER,
   "Desc" CHARACTER(60),
   "Totpc1" INTEGER DEFAULT '0',
   "Totpc2" INTEGER DEFAULT '0',
   "Dist" SMALLINT DEFAULT '0',
   "Ext" MONEY,
   "ExtLUpch" MONEY,
   "MenuNum" INTEGER,
   "MenuOpt" INTEGER,
   "DifRate" FLOAT DEFAULT '1',
   "Chrg" MONEY,
   "Taxable" BOOLEAN,
   "UpchMenu" INTEGER DEFAULT '15',
   "DCWA" VARCHAR(1),
PRIMARY KEY ("RecNum","Num")
);

delete from "memory\invlmem2.dat";
insert into "memory\invlmem2.dat"
select * from invl 
where 
num = 1001;
select Num, "Desc", Ext from "memory\invlmem2.dat" order by "Desc";

CREATE TABLE "memory\Totpcbyemp" ("Date" DATE, "TotPc" INTEGER);
insert into memory\Totpcbyemp  
from
select date,sum(pieces) Totpc
from presspcs
where
 employee = 'E1'
 and date >= '2024-05-01'
 and date <= '2024-05-31'
group by date;
select * from memory\Totpcbyemp;

select  Sum(pieces) as Totpc, employee Empl 
from presspcs
where
 date >= '2024-05-01'
 and date <= '2024-05-31'
group by employee;
