-- The purge of data older than a chosen date (2020-3-1, written as the
-- purge writes it: no leading zeros), through the scratch copies; "from"
-- after the target table is that table's alias.

delete from hist2;
delete from histl2;
insert into hist2 from 
select * from hist  where date>= '2020-3-1';
delete from hist;
insert into hist from 
select * from hist2;
insert into histl2 from 
select * from histl where 
num in (select num from hist);
delete from histl;
insert into histl from 
select * from histl2;
select Num, "Date" from hist order by Num;
select Num, "Desc" from histl order by Num;

delete from trans2;
insert into trans2 from 
select * from trans  where date>= '2020-3-2';
delete from trans;
insert into trans from 
select * from trans2;
select "Date", InvNum, Pay from trans order by "Date", InvNum, Pay;

delete 
from Day
where Day.date < '2020-03-02';
select "Date" from day;

delete 
From Inv
where Inv.date < '2020-03-02';

delete from invl il
where il.num not in
(select i.num from inv i);
select Num, "Desc" from invl order by Num, "Desc";

delete 
From pat
where pat.LastTrans < '2020-03-02';
delete 
From PressPcs
where date < '2024-05-02';
delete 
From Log
where date < '2020-03-02';
select Num from pat order by Num;
select Employee, Pieces from PressPcs order by Employee;
select LogCode from Log;
