-- The data module's start-up and the main window's clean-ups: orphaned
-- ticket lines, tickets already picked up, the day totals check.

delete
from invl
where num not in
(select num from inv);
select Num from invl order by Num;

delete from  inv where
num in (select num from hist where datep is not null);
select Num from inv order by Num;

select date,sum(pay) PAYT,sum(cash) CashT,sum(card) CardT, sum(tax1+tax2)  TaxT
 from trans where date = current_date
group By date;

select * from trans where invnum in(select num from inv)and (date = current_date);

select * from inv where num in (select invnum from trans  where date >'2010-01-01' and type <> 'PP'and type <>'CC');
