-- The counter's forms: the ticket summary, the payments of a ticket, the
-- journal by ticket and by client, the conveyor lists, the account
-- clients' posted tickets (values filled in).

select num,menunum,dist, sum(numi) qty, d.name, PT.Title ,sum(numi*totpc1) pcs, sum(chrg*numi), sum(ext)
from invl,department D,pricet PT
where 
invl.menunum = PT.num
and
invl.dist = d.num
and
invl.num = 1001
and
menunum <>9
and 
numi is not null
group by dist,menunum;

select * from histl 
where 
num = 901
order by RecNum;

select * from trans
where 
invnum = 1002
and 
type <>'PP'
and
type <>'R'
and
date = '2099-03-01'
order by RecNum;

select * 
from trans
where invnum = 1002
and trans.date >= '2099-01-01' and trans.date <= '2099-12-31';

select * 
from trans
where pat = 102
and pat2 = 1
and trans.date >= '2020-01-01' and trans.date <= '2099-12-31';

Select * from conv;

select distinct i.num, i.ddate, c.date ,c.pat , c.pat2,c.wsid ,c.shift, c.time , c.oper from convvw as c, inv as i where
c.pat=i.pat and
c.pat2=i.pat2 and
i.ddate <= current_date and
c.date >='2019-12-30' 
group by i.num
order by i.num;

select num,Pat,pat2,Patname,Conv,route
from inv 
order by conv, num;

select c.num, c.invnum,i.date,i.PatName
from conv c, inv i
where c.invnum = i.num
order by c.num;

select sum( total+tax1+tax2-deposit)  pickamt , sum( if (tailor, (total+tax1+tax2-deposit), 0)) pickpaid, sum(total-deposit) BalNoTax
from inv
where
inv.pat = 100
and
inv.pat2 = 0
and
inv.post = true;

select
sum(tax1)  Tax1IVU,
sum(tax2)  Tax2IVU,
sum(total)  TotalIVU
from inv
where
inv.pat = 100
and
inv.pat2 = 0
and
inv.post = true
and deposit =0;

delete from  invL where
num  in
(select num from inv
where
pat = 100
and
pat2 = 0
and
post = true);

delete from inv where
pat = 100
and
pat2 = 0
and
post = true;
select Num from inv order by Num;
select Num from invl order by Num;
