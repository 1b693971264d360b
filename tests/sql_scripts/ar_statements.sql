-- The account clients' statements: the journal rows of a period (2099-03-01
-- to 2099-03-31) and those after it copied into work tables, then summed
-- per client.

DROP TABLE IF EXISTS "TraSt";
CREATE TABLE IF NOT EXISTS "TraSt"
(
   "Date" DATE,
   "RecNum" AUTOINC,
   "InvNum" INTEGER,
   "Pay" MONEY DEFAULT 0,
   "Disc" MONEY DEFAULT 0,
   "Credit" MONEY DEFAULT 0,
   "Oper" VARCHAR(2) DEFAULT '0',
   "Pat" INTEGER,
   "Pat2" INTEGER DEFAULT 0,
   "Time" TIME,
   "Wsid" SMALLINT,
   "Shift" SMALLINT,
   "Discl" SMALLINT,
   "Tax1" MONEY DEFAULT 0,
   "Tax2" MONEY DEFAULT 0,
   "Cash" MONEY DEFAULT 0,
   "Card" MONEY DEFAULT 0,
   "CardType" SMALLINT DEFAULT 0,
   "Type" VARCHAR(2),
PRIMARY KEY ("Date","RecNum","InvNum") COMPRESS FULL
LOCALE CODE 1033
USER MAJOR VERSION 1
);
CREATE INDEX "Pat" ON "TraSt" ("Pat","Pat2");

insert into TraSt
select * from trans as t
where 
t.date >= '2099-03-01'
and t.date <= '2099-03-31'
and ( t.credit>1 )
and (t.credit <> tax1)
and t.Type <>'PP'
commit interval 500 ;

insert into TraSt
select * from trans as t
where 
t.date >= '2099-03-01'
and t.date <= '2099-03-31'
and (t.type ='Ba' )
commit interval 500 ;

update TraSt
set pay =0 
where credit <> 0
and type <> 'Ba';

select Pat, pat2, sum(disc) as Tot_Disc, sum(if(credit >0 then credit else 0))  as Tot_Credit , sum(if(credit <0 then credit else 0))  as Tot_CreditB  , sum(if(type='Ba' then Pay else 0))  as Tot_Paid
from traSt
where pat  = 102
and pat2 = 1
group by Pat,pat2;

select t.Pat, t.pat2, sum(t.disc) as Tot_Disc, sum(t.credit) as Tot_Credit, sum(if(t.type='Ba' then t.Pay else 0))  as Tot_Paid, e.email
from traSt t
left join emailcli e
on (t.pat =e.num and t.pat2 = e.num2)
group by Pat,pat2
Order by Pat;
