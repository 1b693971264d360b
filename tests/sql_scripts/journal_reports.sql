-- The count and day-end reports over the journal (the day 2099-03-01,
-- every terminal, shift, route and operator where the report allows it).

select oper, sum(if(CardType = 0 then pay else 0)) as cashv, sum(if(CardType =1 then pay else 0)) as Chv , sum(if((CardType >1 and CardType <5) then pay else 0)) as CCv, sum(if(CardType > 4 then pay else 0)) as DDv , sum(pay) as Tot, sum(pay) as tot2 from trans where date = '2099-03-01' and oper = 'A1' and shift >= 0 and shift <= 100 and wsid >= 0 and wsid <= 100 group by oper;

select sum(pay) as Tot,sum(credit) as credit,sum(disc) as disc from trans where date = '2099-03-01' and wsid = 2 and oper >= '    .' and oper <= 'ZZZZZZ';

select sum(if(CardType = 0 then pay else 0)) as cashv, sum(if(CardType =1 then pay else 0)) as chv, sum(if((CardType >1) and (cardtype < 5) then pay else 0)) as ccv, sum(if(CardType =5 then pay else 0)) as ddv, sum(pay)as tot from trans where date = '2099-03-01' and shift >= 0 and shift <= 10000 and wsid >= 0 and wsid <= 9999 and route >= '0' and route <= 'ZZZZ';

select cardtype, sum(pay) from trans where date = '2099-03-01' and wsid >= 0 and wsid <= 9999 and shift >= 0 and shift <= 10000 and route >= '0' and route <= 'ZZZZ' group by cardtype order by cardtype;

select sum(if(CardType = 0 then pay else 0)) as cashv, sum(if(CardType =5 then pay else 0)) as DDv, sum(if((CardType >1 and CardType <5) then pay else 0)) as CCv, sum(if(CardType = 1 then pay else 0)) as Chv, sum(if(Type = 'PP' then pay else 0)) as PPv, sum(tax1) as tax1, sum(tax2) as tax2, sum(pay) as Tot from trans where date = '2099-03-01';

select wsid as numofcuad from Log where LogCode='S' and date = '2020-01-01' and oper = 'A1';

select T.InvNum ,t.date,t.oper,t.wsid,t.time, i.patname, i.Total, i.TotalHl as Init_Tot, i.total-i.totalHl as Reduced from trans T, Hist i where T.InvNum = i.num and i.totalhl>i.total and t.type ='C' and t.date='2099-03-01';

select date,sum(tax1) as Tax1, sum(tax2) as Tax2
from trans
where trans.date >= '2020-01-01'
and trans.date <= '2099-12-31'
group by date
order by date;

delete from log as L where L.date < current_date-30;
select * from log;
