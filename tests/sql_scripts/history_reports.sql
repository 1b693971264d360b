-- Reports over the history and the open tickets (dates filled in).

select date, sum(total) total , sum(Tax1) tax1 , sum(tax2) tax2 from hist h where h.date >= current_date-30 group by date;

select Hist.date, Hist.ddate,num,numi, desc,     if (menunum=9 or menunum=10 then 1*numi else  totpc1*numi)  as toti, totpc2*numi as toti2,ext,extLUpch,Dist,menunum,numi*chrg as totchrg,(numi*chrg)-(numi*extlupch) as upch
from Histl, Hist
where Histl.num=Hist.num
and Hist.date >='2019-01-01'
and Hist.date<='2099-12-31'
and Hist.Shift >= 0
and Hist.shift <= 100;

select il.menuNum, il.menuopt,
sum(il.numi),sum(il.totpc1*il.numi),sum(il.ext)
from  inv as i, invl as il
where
i.date >= '2019-01-01' and
i.date <= '2099-12-31' and
( i.Num =il.num)
group by il.menunum, il.menuopt;

select pat as Client_Num, patname as Client, count(*) NumOfInv, sum(toti) NumOfPieces, sum(total) Total from hist where Hist.date >= '2019-01-01' and Hist.date <= '2099-12-31' group by Client_num order by total desc;

select h.pat,h.pat2,Lastnames, firstname, sum(total ) as total, Max(H.Date) as Last  ,addr1,addr2,id1,id2 as zip  from hist as H, pat as p where h.date > '2019-01-01' and h.pat=p.num and h.pat2 = p.num2 and h.pat not in (select h.pat from hist as h where h.date > '2099-01-01') group by h.pat,h.pat2 order by total DESC;

select sum(HL.ext) SUMTOT, HL.dist Dep
from Hist as H, Histl as HL
where
HL.Num=H.num
and
H.date >= '2019-01-01' and H.date <= '2099-12-31'
and
H.pat =  101
and
H.pat2 = 0
group by HL.dist;

select i.Num, i.Pat as Cli, i.Pat2 as Cli2, i.PatName as Cli, i. total,ddate as DueDate, p.lasttrans as LastPmnt,i.conv
from inv as i, pat as p
where
i.pat = p.num and
i.pat2 = p.num2 and
i.ddate < p.lasttrans
order by i.num;

select lastnames, firstname, Num, Num2, VoidActivity as Change
from pat
where lastnames >= 'A'
and lastnames <= 'ZZZ'
and Firstname >= ''
and 
((telephone like '%0101%') or  (message1 like '%0101%'))
order by lastnames;

select sum( total+tax1+tax2-deposit)  pickamt , sum( if (tailor, (total+tax1+tax2-deposit), 0)) pickpaid, sum(total-deposit) BalNoTax
from inv
where
inv.pat = 102
and
inv.pat2 = 1
and
inv.post = true;

select num 
from inv 
where num NOT IN (select num from hist)
and inv.ddate < CURRENT_date
order by num;
